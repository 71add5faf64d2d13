#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "throwaway_user.h"

namespace deskling::robustness {

using testing::ChildProcess;

using testing::ThrowawayUser;

// `deskling-host --headless --json` as a throwaway user, with the X display and session bus of
// this process's environment unless `environment` says otherwise.
class RunningHost {
public:
    explicit RunningHost(const ThrowawayUser& user,
                         std::map<std::string, std::optional<std::string>> environment = {});

    // Waits until the host shares (listening, with a code); false when it never did.
    bool waitUntilShared(double seconds = 20);
    // Waits for a state, from the `from`th on, whose status is `status`; its index.
    std::optional<std::size_t> waitForStatus(const std::string& status, double seconds,
                                             std::size_t from = 0);
    // Waits for a state from the `from`th on with `key` equal to `value`.
    std::optional<std::size_t> waitFor(const std::string& key, const nlohmann::json& value,
                                       double seconds, std::size_t from = 0);
    [[nodiscard]] std::size_t stateCount() const { return process.objects().size(); }
    [[nodiscard]] nlohmann::json lastState() const;

    ChildProcess process;
    std::string code;
    std::uint16_t port = 0;
};

// `deskling-device --json --host 127.0.0.1` on the host's port with its code and `extra`.
std::unique_ptr<ChildProcess> startDevice(const RunningHost& host,
                                          const std::vector<std::string>& extra);

// The device's events named `name`.
std::size_t countEvents(const ChildProcess& device, const std::string& name);

// The host's status for a session that ended with `reason` while sharing.
std::string endedWith(std::string_view reason);

}  // namespace deskling::robustness
