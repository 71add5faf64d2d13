#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/host_snapshot.h"
#include "ui/terminal.h"

namespace deskling {

// The headless program's lines for people: what changed between two snapshots, one fact a
// line (status, code, address and port, a firewall in the way, service name, the QR as
// terminal art, the device), so a log reads as the story of the run.
class HumanReport {
public:
    explicit HumanReport(TerminalInfo terminal) : terminal_(terminal) {}

    // `before` absent: the first report, which also names the keyring in use.
    [[nodiscard]] std::vector<std::string> lines(const std::optional<HostSnapshot>& before,
                                                 const HostSnapshot& now) const;

    // Said once when sharing has gone on for a while without the service being advertised.
    static std::string notAdvertisedNote();

private:
    void appendQr(std::vector<std::string>& out, const std::string& payload) const;

    TerminalInfo terminal_;
};

}  // namespace deskling
