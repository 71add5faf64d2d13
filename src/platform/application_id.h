#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace deskling::platform {

// The identifier the application is known by on this desktop (its desktop file id
// without ".desktop", in reverse-DNS form). The program entry sets it once at start,
// before any other thread runs; tests and tools leave it empty, and callers then use
// their own fallback names so they never touch the application's saved items.
inline constexpr std::string_view desklingApplicationId = "com.deskling.host";

namespace detail {
inline std::string& applicationIdStorage() {
    static std::string id;
    return id;
}
}  // namespace detail

inline void setApplicationId(std::string id) { detail::applicationIdStorage() = std::move(id); }

[[nodiscard]] inline const std::string& applicationId() { return detail::applicationIdStorage(); }

}  // namespace deskling::platform
