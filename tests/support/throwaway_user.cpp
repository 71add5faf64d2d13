#include "throwaway_user.h"

#include <stdlib.h>

#include <system_error>

namespace deskling::testing {

ThrowawayUser::ThrowawayUser() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "deskling-test-user.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
        std::filesystem::create_directories(root_ / folder);
    }
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

ThrowawayUser::~ThrowawayUser() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::optional<std::string>> ThrowawayUser::environment() const {
    return {{"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

}  // namespace deskling::testing
