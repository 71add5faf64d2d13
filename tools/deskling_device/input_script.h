#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "protocol/messages.h"

namespace deskling::device {

// A line of an input script: a RemoteInput JSON object to send, {"sleep": seconds} to wait
// before the next line, or nothing (an empty line or a "#" comment).
struct Pause {
    double seconds = 0;

    friend bool operator==(const Pause&, const Pause&) = default;
};

struct ScriptError {
    std::string message;

    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

using ScriptLine = std::variant<std::monostate, RemoteInput, Pause, ScriptError>;

inline constexpr double longestPauseSeconds = 3600;
// A script line longer than this is refused rather than collected without end.
inline constexpr std::size_t longestScriptLine = 65'536;

ScriptLine parseScriptLine(std::string_view line);

}  // namespace deskling::device
