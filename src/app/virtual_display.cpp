#include "app/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xauth.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace deskling {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto readyTimeout = std::chrono::seconds(20);
constexpr auto stopTimeout = std::chrono::seconds(5);
constexpr int notInstalledStatus = 127;

std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Asks the process to end, gives it a moment, then ends it. Returns its wait status.
int stopProcess(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + stopTimeout;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Everything the server writes before the display number's newline; nothing when it ended
// or did not answer in time.
std::optional<std::string> readDisplayNumber(int fd) {
    std::string text;
    const auto deadline = Clock::now() + readyTimeout;
    while (text.find('\n') == std::string::npos && text.size() < 32) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = text.find('\n');
    if (end == std::string::npos || end == 0) return std::nullopt;
    text.resize(end);
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return text;
}

constexpr std::size_t cookieLength = 16;
using Cookie = std::array<unsigned char, cookieLength>;

std::optional<Cookie> randomCookie() {
    Cookie cookie{};
    std::size_t filled = 0;
    while (filled < cookie.size()) {
        const ssize_t n = ::getrandom(cookie.data() + filled, cookie.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    return cookie;
}

// One entry that matches any address and display number: the file belongs to this one
// server, whose number is known only once it runs. Nothing, or the system's message.
std::optional<std::string> writeAuthority(const std::filesystem::path& file, Cookie& cookie) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    // One left by an earlier run keeps the permissions it had.
    if (::fchmod(fd, 0600) != 0) {
        const int failure = errno;
        ::close(fd);
        return std::strerror(failure);
    }
    FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        const int failure = errno;
        ::close(fd);
        return std::strerror(failure);
    }
    char name[] = "MIT-MAGIC-COOKIE-1";
    char nothing[] = "";
    Xauth entry{};
    entry.family = FamilyWild;
    entry.address = nothing;
    entry.number = nothing;
    entry.name_length = static_cast<unsigned short>(std::strlen(name));
    entry.name = name;
    entry.data_length = static_cast<unsigned short>(cookie.size());
    entry.data = reinterpret_cast<char*>(cookie.data());
    // Unbuffered: no copy of the cookie is left behind in a freed stream buffer.
    std::setvbuf(out, nullptr, _IONBF, 0);
    const bool written = ::XauWriteAuth(out, &entry) == 1;
    const int failure = errno;
    ::explicit_bzero(cookie.data(), cookie.size());
    const bool closed = std::fclose(out) == 0;
    if (!written) return std::strerror(failure);
    if (!closed) return std::strerror(errno);
    return std::nullopt;
}

// This process's environment with XAUTHORITY naming `authority`.
std::vector<std::string> environmentWithAuthority(const std::filesystem::path& authority) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "XAUTHORITY=", 11) != 0) variables.emplace_back(*variable);
    }
    variables.push_back("XAUTHORITY=" + authority.string());
    return variables;
}

// The one output of the server becomes the primary monitor. Without xrandr the display
// still works: a lone monitor at 0,0 is the main display anyway.
void makeOutputPrimary(const std::string& display, const std::filesystem::path& authority) {
    std::vector<std::string> arguments{"xrandr", "-d", display, "--output", "screen", "--primary"};
    auto argv = argumentVector(arguments);
    auto variables = environmentWithAuthority(authority);
    auto envp = argumentVector(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(DisplaySize size,
                                                      const std::filesystem::path& folder,
                                                      std::string& error) {
    const std::filesystem::path log = folder / "xvfb.log";
    const std::filesystem::path authority = folder / "Xauthority";
    auto cookie = randomCookie();
    if (!cookie) {
        error = std::string("Cannot start Xvfb: no random cookie for it (") + std::strerror(errno) +
                ").";
        return nullptr;
    }
    if (auto problem = writeAuthority(authority, *cookie)) {
        error = "Cannot start Xvfb: its authority " + authority.string() + " cannot be written (" +
                *problem + ").";
        return nullptr;
    }
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        error = std::string("Cannot start Xvfb: ") + std::strerror(errno);
        ::unlink(authority.c_str());
        return nullptr;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> arguments{
        "Xvfb",
        "-displayfd",
        std::to_string(channel[1]),
        "-screen",
        "0",
        std::to_string(size.width) + "x" + std::to_string(size.height) + "x24",
        "-auth",
        authority.string(),
        "-noreset",
        "-nolisten",
        "tcp"};
    auto argv = argumentVector(arguments);
    const std::string logPath = log.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("Cannot start Xvfb: ") + std::strerror(errno);
        ::close(channel[0]);
        ::close(channel[1]);
        ::unlink(authority.c_str());
        return nullptr;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        const int output =
            ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::fcntl(channel[1], F_SETFD, 0);  // the server writes its display number here
        ::execvp(argv[0], argv.data());
        ::_exit(notInstalledStatus);
    }
    ::close(channel[1]);
    const auto number = readDisplayNumber(channel[0]);
    ::close(channel[0]);
    if (!number) {
        const int status = stopProcess(pid);
        ::unlink(authority.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == notInstalledStatus) {
            error = "Cannot run Xvfb: it is not installed (Debian package xvfb).";
        } else {
            error = "Xvfb did not start; its messages are in " + logPath + ".";
        }
        return nullptr;
    }
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay(pid, ":" + *number, authority));
    makeOutputPrimary(display->name(), authority);
    return display;
}

VirtualDisplay::~VirtualDisplay() {
    stopProcess(pid_);
    ::unlink(authority_.c_str());
}

}  // namespace deskling
