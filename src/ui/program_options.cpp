#include "ui/program_options.h"

#include <charconv>

namespace deskling {
namespace {

constexpr std::string_view displayOption = "--virtual-display";

// The argument as it may be shown in one line on a terminal: no control characters, bounded.
std::string shown(std::string_view argument) {
    constexpr std::size_t limit = 40;
    std::string text;
    for (char c : argument.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        text += (byte < 0x20 || byte == 0x7f) ? '?' : c;
    }
    if (argument.size() > limit) text += "...";
    return text;
}

std::optional<int> parseSide(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < minimumDisplaySide || value > maximumDisplaySide) return std::nullopt;
    return value;
}

OptionsError badSize(std::string_view value) {
    return {"--virtual-display wants WIDTHxHEIGHT, such as 1920x1080, each side from " +
            std::to_string(minimumDisplaySide) + " to " + std::to_string(maximumDisplaySide) +
            " (not \"" + shown(value) + "\")."};
}

}  // namespace

std::optional<DisplaySize> parseDisplaySize(std::string_view text) {
    const auto separator = text.find_first_of("xX");
    if (separator == std::string_view::npos) return std::nullopt;
    // from_chars takes no sign, but a leading '+' or '-' must not slip through either.
    for (char c : text) {
        if (c != 'x' && c != 'X' && (c < '0' || c > '9')) return std::nullopt;
    }
    auto width = parseSide(text.substr(0, separator));
    auto height = parseSide(text.substr(separator + 1));
    if (!width || !height) return std::nullopt;
    return DisplaySize{*width, *height};
}

std::variant<ProgramOptions, OptionsError> parseProgramOptions(
    const std::vector<std::string>& arguments) {
    ProgramOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--reset-pairing") {
            options.resetPairing = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == displayOption || argument.starts_with("--virtual-display=")) {
            std::string_view value;
            if (argument == displayOption) {
                if (i + 1 == arguments.size()) {
                    return OptionsError{"--virtual-display needs a size, such as 1920x1080."};
                }
                value = arguments[++i];
            } else {
                value = argument.substr(displayOption.size() + 1);
            }
            auto size = parseDisplaySize(value);
            if (!size) return badSize(value);
            options.virtualDisplay = size;
        } else if (argument.starts_with("-")) {
            return OptionsError{"Unknown option \"" + shown(argument) + "\". See --help."};
        } else {
            return OptionsError{"Unexpected argument \"" + shown(argument) + "\". See --help."};
        }
    }
    if (options.json && !options.headless) {
        return OptionsError{"--json goes with --headless."};
    }
    return options;
}

std::string usageText(bool withWindow) {
    std::string text =
        "Usage: deskling-host [--headless [--json]] [--virtual-display WxH]\n"
        "       deskling-host --reset-pairing | --help | --version\n"
        "\n"
        "Lets the Deskling app on an iPhone or iPad see and control this computer over\n"
        "the local network.\n"
        "\n";
    text += withWindow ? "With no option it opens the tray menu and the window.\n"
                       : "With no option it runs as --headless (this build has no window).\n";
    text +=
        "\n"
        "  --headless             no window: start sharing at once and print the status,\n"
        "                         the pairing code, the address and port, the service\n"
        "                         name, the keyring in use and the pairing QR\n"
        "  --json                 with --headless: one JSON object per line on every\n"
        "                         change of the host's state instead (see README.md)\n"
        "  --virtual-display WxH  share a private virtual X display (Xvfb) of that size\n"
        "                         instead of $DISPLAY; it stops when the host exits\n"
        "  --reset-pairing        forget the pairing code (every device must pair again)\n"
        "                         and exit\n"
        "  -h, --help             show this text and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Ctrl+C or SIGTERM stops sharing and exits with 0. Exit status 1: the host cannot\n"
        "run here (no X display, no writable home, already running, sharing could not\n"
        "start); 2: a wrong option.\n";
    return text;
}

}  // namespace deskling
