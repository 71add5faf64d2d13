#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace deskling::device {

// Everything a run is told on the command line, checked and with defaults filled in.
struct DeviceOptions {
    // Where to connect: an address and port, or else a service found by browsing mDNS.
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> hostID;       // browse: the TXT id to pick
    std::optional<std::string> serviceName;  // browse: the instance name to pick
    double browseTimeoutSeconds = 5.0;

    std::string code;  // as typed; the transport normalizes it

    std::string name = "Deskling Device";
    std::int64_t width = 1179;
    std::int64_t height = 2556;

    std::optional<std::uint64_t> frames;  // end after this many frames
    std::optional<double> seconds;        // end this long after connecting
    bool acknowledge = true;
    std::uint32_t ackDelayMilliseconds = 0;
    std::optional<std::string> saveDirectory;
    std::optional<std::string> inputPath;  // "-" is standard input
    bool json = false;

    [[nodiscard]] bool browses() const { return !host.has_value(); }

    friend bool operator==(const DeviceOptions&, const DeviceOptions&) = default;
};

struct HelpRequested {};

struct UsageError {
    std::string message;  // one line, without the program name
};

using ParsedOptions = std::variant<DeviceOptions, HelpRequested, UsageError>;

// Parses the arguments after the program name. Options take their value as the next argument or
// after "=" ("--port 5000", "--port=5000"); each may be given once.
ParsedOptions parseOptions(std::span<const std::string_view> arguments);

std::string usageText();

}  // namespace deskling::device
