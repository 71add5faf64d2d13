#include "input_script.h"

#include <cmath>

#include "protocol/json_text.h"

namespace deskling::device {
namespace {

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

ScriptLine parseScriptLine(std::string_view line) {
    if (blank(line)) return std::monostate{};
    if (line[line.find_first_not_of(" \t")] == '#') return std::monostate{};

    const auto value = json_text::parse(line);
    if (!value || !value->is_object()) {
        return ScriptError{"not a JSON object"};
    }
    if (const auto sleep = value->find("sleep"); sleep != value->end()) {
        if (value->size() != 1 || !sleep->is_number()) {
            return ScriptError{"a sleep line is {\"sleep\": seconds} and nothing else"};
        }
        const double seconds = sleep->get<double>();
        if (!std::isfinite(seconds) || seconds < 0 || seconds > longestPauseSeconds) {
            return ScriptError{"sleep needs 0 to 3600 seconds"};
        }
        return Pause{seconds};
    }
    auto input = RemoteInput::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    if (!input) {
        return ScriptError{
            "not a RemoteInput object (action, x, y; keyCode and modifiers for keys)"};
    }
    if (!input->encode()) return ScriptError{"the input cannot be sent as JSON"};
    return *input;
}

}  // namespace deskling::device
