#include "running_host.h"

namespace deskling::robustness {
namespace {

std::map<std::string, std::optional<std::string>> merged(
    std::map<std::string, std::optional<std::string>> base,
    const std::map<std::string, std::optional<std::string>>& extra) {
    for (const auto& [name, value] : extra) base[name] = value;
    return base;
}

}  // namespace

RunningHost::RunningHost(const ThrowawayUser& user,
                         std::map<std::string, std::optional<std::string>> environment)
    : process({DESKLING_HOST_PROGRAM, "--headless", "--json"},
              merged(user.environment(), environment)) {}

bool RunningHost::waitUntilShared(double seconds) {
    const auto found = process.waitFor(
        [](const nlohmann::json& state) {
            return state.value("sharing", false) && state["port"].is_number() &&
                   state["code"].is_string();
        },
        seconds);
    if (!found) return false;
    const auto state = process.objects().at(*found);
    code = state["code"].get<std::string>();
    port = state["port"].get<std::uint16_t>();
    return true;
}

std::optional<std::size_t> RunningHost::waitForStatus(const std::string& status, double seconds,
                                                      std::size_t from) {
    return waitFor("status", status, seconds, from);
}

std::optional<std::size_t> RunningHost::waitFor(const std::string& key, const nlohmann::json& value,
                                                double seconds, std::size_t from) {
    return process.waitFor(
        [&](const nlohmann::json& state) { return state.contains(key) && state[key] == value; },
        seconds, from);
}

nlohmann::json RunningHost::lastState() const {
    const auto states = process.objects();
    return states.empty() ? nlohmann::json() : states.back();
}

std::unique_ptr<ChildProcess> startDevice(const RunningHost& host,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{
        DESKLING_DEVICE_PROGRAM,   "--json", "--host", "127.0.0.1", "--port",
        std::to_string(host.port), "--code", host.code};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(arguments);
}

std::size_t countEvents(const ChildProcess& device, const std::string& name) {
    std::size_t count = 0;
    for (const auto& event : device.objects()) count += event.value("event", "") == name;
    return count;
}

std::string endedWith(std::string_view reason) {
    return std::string(reason) + " Ready for another connection.";
}

}  // namespace deskling::robustness
