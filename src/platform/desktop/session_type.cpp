#include "platform/desktop/session_type.h"

#include <cstdlib>

namespace deskling::platform {

SessionType sessionType(const std::function<std::optional<std::string>(const char*)>& variable) {
    const auto declared = variable("XDG_SESSION_TYPE");
    if (declared == "x11") return SessionType::x11;
    if (declared == "wayland") return SessionType::wayland;
    const auto wayland = variable("WAYLAND_DISPLAY");
    return wayland && !wayland->empty() ? SessionType::wayland : SessionType::other;
}

SessionType currentSessionType() {
    return sessionType([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace deskling::platform
