#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace deskling::testing {

// One finished run of deskling-device.
struct DeviceRun {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
    std::vector<nlohmann::json> events;  // standard output read as JSON lines (with --json)

    // The events with this name, in order.
    [[nodiscard]] std::vector<nlohmann::json> named(const std::string& event) const;
    // The names of all events, in order.
    [[nodiscard]] std::vector<std::string> names() const;
};

// Runs the tool with `arguments` while spinning the Qt event loop (the test host runs on it),
// with `input` as its standard input. A run still going after a minute is killed (exit -1).
DeviceRun runDevice(const QStringList& arguments, const std::string& input = "");

}  // namespace deskling::testing
