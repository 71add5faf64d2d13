#include "running_host.h"

#include <stdlib.h>

namespace deskling::robustness {
namespace {

std::map<std::string, std::optional<std::string>> merged(
    std::map<std::string, std::optional<std::string>> base,
    const std::map<std::string, std::optional<std::string>>& extra) {
    for (const auto& [name, value] : extra) base[name] = value;
    return base;
}

}  // namespace

ThrowawayUser::ThrowawayUser() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "deskling-robustness.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
        std::filesystem::create_directories(root_ / folder);
    }
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

ThrowawayUser::~ThrowawayUser() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::optional<std::string>> ThrowawayUser::environment() const {
    return {{"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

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

std::unique_ptr<Child> startDevice(const RunningHost& host, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{
        DESKLING_DEVICE_PROGRAM,   "--json", "--host", "127.0.0.1", "--port",
        std::to_string(host.port), "--code", host.code};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(arguments);
}

std::size_t countEvents(const Child& device, const std::string& name) {
    std::size_t count = 0;
    for (const auto& event : device.objects()) count += event.value("event", "") == name;
    return count;
}

std::string endedWith(std::string_view reason) {
    return std::string(reason) + " Ready for another connection.";
}

}  // namespace deskling::robustness
