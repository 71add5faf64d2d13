#include "platform/xdg/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace deskling::platform::xdg {

namespace {

std::string systemMessage(int error) { return std::generic_category().message(error); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::function<void()>& beforeAtomicRenameHook() {
    static std::function<void()> hook;
    return hook;
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::string_view contents, mode_t mode) {
    // One fixed temporary name: a write cut short by a crash leaves at most one
    // stale file, which the next write truncates.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) return systemMessage(errno);
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return std::optional<std::string>(systemMessage(error));
    };
    // A stale temporary file may carry other permissions than the ones asked for.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!writeAll(fd.get(), contents)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);

    if (auto& hook = beforeAtomicRenameHook()) hook();

    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno);
    // The rename is durable only once the folder itself is on disk.
    auto folder = file.parent_path();
    FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return std::nullopt;
}

FileRead readSmallFile(const std::filesystem::path& file, std::size_t maxBytes,
                       bool onlyPrivate) {
    FileRead result;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            result.outcome = FileRead::Outcome::missing;
        } else {
            result.outcome = FileRead::Outcome::failed;
            result.message = systemMessage(errno);
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.outcome = FileRead::Outcome::failed;
        result.message = systemMessage(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.outcome = FileRead::Outcome::failed;
        result.message = "Not a regular file";
        return result;
    }
    if (onlyPrivate && (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)) {
        result.outcome = FileRead::Outcome::failed;
        result.message = "Not a private file of this user's";
        return result;
    }
    std::string contents;
    char buffer[8192];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.outcome = FileRead::Outcome::failed;
            result.message = systemMessage(errno);
            return result;
        }
        if (got == 0) break;
        if (contents.size() + static_cast<std::size_t>(got) > maxBytes) {
            result.outcome = FileRead::Outcome::tooLarge;
            return result;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    result.outcome = FileRead::Outcome::read;
    result.contents = std::move(contents);
    return result;
}

std::optional<std::string> ensureFolder(const std::filesystem::path& folder, bool privateFolder) {
    std::error_code error;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) return error.message();
    }
    if (::mkdir(folder.c_str(), privateFolder ? 0700 : 0755) != 0 && errno != EEXIST)
        return systemMessage(errno);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return systemMessage(errno);
    if (!S_ISDIR(info.st_mode)) return systemMessage(ENOTDIR);
    if (privateFolder && (info.st_mode & 077) != 0) {
        // Tighten a folder we own that others can enter; refuse one we do not own.
        if (info.st_uid != ::geteuid())
            return "The folder " + folder.string() + " belongs to another user";
        if (::chmod(folder.c_str(), 0700) != 0) return systemMessage(errno);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path target = file;
        target += std::string(".damaged-") + stamp;
        if (attempt > 0) target += "-" + std::to_string(attempt);
        // Never replace an earlier copy: link fails when the name is taken.
        if (::link(file.c_str(), target.c_str()) == 0) {
            ::unlink(file.c_str());
            return target;
        }
        if (errno != EEXIST) {
            // Some file systems cannot link; fall back to a rename when the name is free.
            struct stat info {};
            if (::lstat(target.c_str(), &info) != 0 && errno == ENOENT &&
                ::rename(file.c_str(), target.c_str()) == 0) {
                return target;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace deskling::platform::xdg
