#include "programs.h"

namespace deskling::testing {

std::unique_ptr<ChildProcess> startHost(const ThrowawayUser& user,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{DESKLING_HOST_PROGRAM, "--headless", "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(arguments, user.environment());
}

nlohmann::json waitUntilShared(ChildProcess& host, double seconds) {
    const auto found = host.waitFor(
        [](const nlohmann::json& state) {
            return state.value("sharing", false) && state["port"].is_number() &&
                   state["serviceName"].is_string() && state["code"].is_string();
        },
        seconds);
    return found ? host.objects().at(*found) : nlohmann::json();
}

std::unique_ptr<ChildProcess> startDevice(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{DESKLING_DEVICE_PROGRAM, "--json"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(all);
}

std::optional<std::size_t> waitUntilQuiet(ChildProcess& device, double window) {
    for (int round = 0; round < 50; ++round) {
        // From the newest frame on: its acknowledgement may already be followed by other
        // events (a status), and none comes after those on a quiet screen.
        const auto events = device.objects();
        std::size_t newestFrame = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].value("event", "") == "frame") newestFrame = i;
        }
        const auto acknowledged = device.waitFor(isEvent("acknowledgement"), 10, newestFrame);
        if (!acknowledged) return std::nullopt;
        if (!device.waitFor(isEvent("frame"), window, *acknowledged)) {
            return eventsNamed(device.objects(), "frame").size();
        }
    }
    return std::nullopt;
}

std::vector<nlohmann::json> eventsNamed(const std::vector<nlohmann::json>& events,
                                        const std::string& name) {
    std::vector<nlohmann::json> found;
    for (const auto& event : events) {
        if (event.value("event", "") == name) found.push_back(event);
    }
    return found;
}

std::function<bool(const nlohmann::json&)> isEvent(const std::string& name) {
    return [name](const nlohmann::json& event) { return event.value("event", "") == name; };
}

}  // namespace deskling::testing
