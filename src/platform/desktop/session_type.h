#pragma once

#include <functional>
#include <optional>
#include <string>

namespace deskling::platform {

// The kind of graphical session a program runs in, which decides how the screen can be seen.
enum class SessionType { x11, wayland, other };

// From XDG_SESSION_TYPE when it names one of the two, else from whether WAYLAND_DISPLAY is set.
// `variable` reads the environment (a parameter so that tests can give their own).
SessionType sessionType(const std::function<std::optional<std::string>(const char*)>& variable);
SessionType currentSessionType();

}  // namespace deskling::platform
