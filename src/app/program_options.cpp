#include "app/program_options.h"

#include <charconv>

namespace deskling {
namespace {

constexpr std::string_view displayOption = "--virtual-display";
constexpr std::string_view portOption = "--port";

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

// The value of `option` given as "--option VALUE" or "--option=VALUE"; advances `i` past it.
std::optional<std::string_view> optionValue(const std::vector<std::string>& arguments,
                                            std::size_t& i, std::string_view option) {
    const std::string_view argument = arguments[i];
    if (argument != option) return argument.substr(option.size() + 1);
    if (i + 1 == arguments.size()) return std::nullopt;
    return std::string_view(arguments[++i]);
}

bool isOption(std::string_view argument, std::string_view option) {
    return argument == option || (argument.starts_with(option) && argument.size() > option.size() &&
                                  argument[option.size()] == '=');
}

}  // namespace

std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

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
        } else if (argument == "--show-pairing") {
            options.showPairing = true;
        } else if (isOption(argument, displayOption)) {
            auto value = optionValue(arguments, i, displayOption);
            if (!value) return OptionsError{"--virtual-display needs a size, such as 1920x1080."};
            auto size = parseDisplaySize(*value);
            if (!size) return badSize(*value);
            options.virtualDisplay = size;
        } else if (isOption(argument, portOption)) {
            auto value = optionValue(arguments, i, portOption);
            auto port = value ? parsePort(*value) : std::nullopt;
            if (!port) {
                return OptionsError{
                    "--port wants a TCP port from 1 to 65535, or 0 to let the "
                    "system pick one" +
                    (value ? " (not \"" + shown(*value) + "\")." : std::string("."))};
            }
            options.port = port;
        } else if (argument.starts_with("-")) {
            return OptionsError{"Unknown option \"" + shown(argument) + "\". See --help."};
        } else {
            return OptionsError{"Unexpected argument \"" + shown(argument) + "\". See --help."};
        }
    }
    if (options.json && !options.headless) {
        return OptionsError{"--json goes with --headless."};
    }
    if (options.port && !options.headless) {
        return OptionsError{"--port goes with --headless (the window has its own port field)."};
    }
    return options;
}

std::string usageText(bool withWindow) {
    std::string text =
        "Usage: deskling-host [--headless [--json] [--port N]] [--virtual-display WxH]\n"
        "   or: deskling-host --show-pairing | --reset-pairing | --help | --version\n"
        "\n"
        "Lets the Deskling app on an iPhone or iPad see and control this computer over\n"
        "the local network.\n"
        "\n";
    text += withWindow ? "With no option it opens the tray menu and the window.\n"
                       : "With no option it runs as --headless (this build has no window).\n";
    text +=
        "\n"
        "Options:\n"
        "  --headless             no window: start sharing at once and print the status,\n"
        "                         the pairing code, the address and port, the service\n"
        "                         name, the keyring in use and the pairing QR (under the\n"
        "                         systemd journal, without the code and the QR)\n"
        "  --json                 with --headless: instead, one JSON object per line for\n"
        "                         every change of the host's state\n"
        "  --port N               with --headless: listen on TCP port N (1 to 65535), so a\n"
        "                         firewall can be opened for it; 0 lets the system pick\n"
        "                         one (the default, unless the window set a port)\n"
        "  --virtual-display WxH  share a private virtual X display (Xvfb) of that size\n"
        "                         instead of $DISPLAY; it stops when the host exits\n"
        "  --show-pairing         show the running host's pairing code and QR, and exit\n"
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
