#include "ui/writable_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/xdg/atomic_file.h"

namespace deskling {

std::optional<std::string> folderProblem(const std::filesystem::path& folder, bool privateFolder) {
    std::optional<std::string> error = platform::xdg::ensureFolder(folder, privateFolder);
    if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) error = std::strerror(errno);
    if (!error) return std::nullopt;
    return "Deskling Host cannot save its settings in " + folder.string() + " (" + *error +
           "). Run it with a writable home folder (HOME, or XDG_CONFIG_HOME and XDG_DATA_HOME).";
}

}  // namespace deskling
