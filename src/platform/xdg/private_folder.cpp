#include "platform/xdg/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace deskling::platform::xdg {
namespace {

constexpr mode_t openToOthers = S_IRWXG | S_IRWXO;

std::string systemMessage(int error) { return std::generic_category().message(error); }

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder,
                                               FolderPlace place) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return systemMessage(errno);
    // O_DIRECTORY keeps a planted FIFO or device from being opened at all.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (place == FolderPlace::shared) flags |= O_NOFOLLOW;
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOTDIR || error == ELOOP) {
            // Refused either way; the link is named as such, as it is what was planted.
            struct stat info {};
            const bool link = ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
            return link ? "it is a symbolic link" : "it is not a folder";
        }
        return systemMessage(error);
    }
    struct stat info {};
    std::optional<std::string> problem;
    if (::fstat(fd, &info) != 0) {
        problem = systemMessage(errno);
    } else if (info.st_uid != ::geteuid()) {
        problem = "it belongs to another user";
    } else if ((info.st_mode & openToOthers) != 0) {
        if (place == FolderPlace::shared) {
            problem = "other users may enter it (mode " + modeText(info.st_mode) + ")";
        } else if (::fchmod(fd, info.st_mode & ~openToOthers & 07777) != 0) {
            problem = systemMessage(errno);
        }
    }
    ::close(fd);
    return problem;
}

}  // namespace deskling::platform::xdg
