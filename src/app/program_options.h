#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace deskling {

struct DisplaySize {
    int width = 0;
    int height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

// What the command line asked for.
struct ProgramOptions {
    bool headless = false;
    bool json = false;
    std::optional<DisplaySize> virtualDisplay;
    // --port: the TCP port to listen on (0: the system picks one); absent: the saved preference.
    std::optional<std::uint16_t> port;
    bool resetPairing = false;
    // --show-pairing: print the pairing code and its QR, then exit.
    bool showPairing = false;
    bool help = false;
    bool version = false;
    friend bool operator==(const ProgramOptions&, const ProgramOptions&) = default;
};

// One line saying what is wrong with the command line (the program exits with 2).
struct OptionsError {
    std::string message;
};

// The sizes a virtual display may have, in pixels on each side.
inline constexpr int minimumDisplaySide = 64;
inline constexpr int maximumDisplaySide = 8192;

// `arguments` without the program name. Anything unknown, a missing or malformed size, a
// positional argument, --json or --port without --headless is an error.
std::variant<ProgramOptions, OptionsError> parseProgramOptions(
    const std::vector<std::string>& arguments);

// "WIDTHxHEIGHT" in decimal digits, each side within the limits above.
std::optional<DisplaySize> parseDisplaySize(std::string_view text);

// A decimal TCP port from 0 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text);

// The --help text. `withWindow`: whether no option opens the tray and window (otherwise it
// runs headless).
std::string usageText(bool withWindow);

}  // namespace deskling
