#include "ui/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The one output of the server becomes the primary monitor. Without xrandr the display
// still works: a lone monitor at 0,0 is the main display anyway.
void makeOutputPrimary(const std::string& display) {
    std::vector<std::string> arguments{"xrandr", "-d", display, "--output", "screen", "--primary"};
    auto argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(DisplaySize size,
                                                      const std::filesystem::path& log,
                                                      std::string& error) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        error = std::string("Cannot start Xvfb: ") + std::strerror(errno);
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
        return nullptr;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        const int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        if (WIFEXITED(status) && WEXITSTATUS(status) == notInstalledStatus) {
            error = "Cannot run Xvfb: it is not installed (Debian package xvfb).";
        } else {
            error = "Xvfb did not start; its messages are in " + logPath + ".";
        }
        return nullptr;
    }
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay(pid, ":" + *number));
    makeOutputPrimary(display->name());
    return display;
}

VirtualDisplay::~VirtualDisplay() { stopProcess(pid_); }

}  // namespace deskling
