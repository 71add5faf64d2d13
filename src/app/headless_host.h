#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QCoreApplication;

namespace deskling {

class SingleInstance;
class SystemServices;

struct HeadlessSettings {
    bool json = false;
    // The X display shared, for the output: ":99", or ":1 (a virtual display of 800x600)".
    std::string displayName;
    std::string displayDescription;
    std::string version;
    // --port: the port for this run (0: the system picks); absent: the saved preference.
    std::optional<std::uint16_t> port;
};

// The host with no window: it starts sharing at once (asking for nothing), reports every
// change of its state on standard output (lines for people, or one JSON object per line), and
// runs until a termination signal, which stops sharing and returns 0. A start that fails
// (no usable display, a keyring that cannot be written) ends the run with 1 and its reason
// on standard error.
int runHeadless(QCoreApplication& app, SystemServices& services, SingleInstance& instance,
                const HeadlessSettings& settings);

}  // namespace deskling
