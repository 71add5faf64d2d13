#include "app/desktop_launch.h"

#include "platform/xdg/autostart_login_item.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace deskling {

std::string startDesktopProgram(const std::string& relativePaths, char** argv) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "this program's own location is unknown (" + error.message() + ")";
    std::istringstream candidates(relativePaths);
    std::string relative;
    std::string tried;
    while (std::getline(candidates, relative, ':')) {
        if (relative.empty()) continue;
        const auto program = (self.parent_path() / relative).lexically_normal();
        if (::access(program.c_str(), X_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + program.string();
            continue;
        }
        ::setenv(platform::xdg::launcherVariable, self.c_str(), 1);
        ::execv(program.c_str(), argv);
        const int failure = errno;
        ::unsetenv(platform::xdg::launcherVariable);
        return program.string() + ": " + std::strerror(failure);
    }
    return "it is not installed (looked for " + tried + ")";
}

}  // namespace deskling
