#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/host_snapshot.h"
#include "app/terminal.h"

namespace deskling {

// The headless program's lines for people: what changed between two snapshots, one fact a
// line (status, code, address and port, a firewall in the way, service name, the QR as
// terminal art, the device), so a log reads as the story of the run.
class HumanReport {
public:
    // `withSecrets` false (a log such as the journal): the pairing code and the QR, which
    // carries it, are not written; one line says how to see them.
    explicit HumanReport(TerminalInfo terminal, bool withSecrets = true)
        : terminal_(terminal), withSecrets_(withSecrets) {}

    // `before` absent: the first report, which also names the keyring in use.
    [[nodiscard]] std::vector<std::string> lines(const std::optional<HostSnapshot>& before,
                                                 const HostSnapshot& now) const;

    // Said once when sharing has gone on for a while without the service being advertised.
    static std::string notAdvertisedNote();
    // Written instead of the code and the QR where they are kept out of a log.
    static constexpr const char* pairingKeptOutNote =
        "Pairing code: not written to the log; “deskling-host --show-pairing” shows it and the "
        "pairing QR.";

private:
    TerminalInfo terminal_;
    bool withSecrets_ = true;
};

}  // namespace deskling
