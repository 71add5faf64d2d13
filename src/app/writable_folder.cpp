#include "app/writable_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/xdg/atomic_file.h"
#include "platform/xdg/private_folder.h"

namespace deskling {
namespace {

std::optional<std::string> makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return error.message();
    return platform::xdg::ensurePrivateFolder(folder, platform::xdg::FolderPlace::home);
}

}  // namespace

std::optional<std::string> folderProblem(const std::filesystem::path& folder, bool privateFolder) {
    std::optional<std::string> error =
        privateFolder ? makePrivateFolder(folder) : platform::xdg::ensureFolder(folder, false);
    if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) error = std::strerror(errno);
    if (!error) return std::nullopt;
    return "Deskling Host cannot save its settings in " + folder.string() + " (" + *error +
           "). Run it with a writable home folder (HOME, or XDG_CONFIG_HOME and XDG_DATA_HOME).";
}

}  // namespace deskling
