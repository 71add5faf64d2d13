#include "platform/xdg/launcher.h"

#include <cstdlib>

#include "platform/xdg/autostart_login_item.h"

namespace deskling::platform::xdg {

const std::filesystem::path& takeLauncher() {
    static const std::filesystem::path launcher = [] {
        std::filesystem::path path;
        if (const char* value = std::getenv(launcherVariable)) {
            path = value;
            ::unsetenv(launcherVariable);
        }
        return path;
    }();
    return launcher;
}

}  // namespace deskling::platform::xdg
