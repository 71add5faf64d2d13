#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace deskling::testing {
namespace {

std::vector<std::string> mergedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> merged;
    for (const auto& [name, value] : variables) merged.push_back(name + "=" + value);
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment) {
    int output[2];
    int error[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return;
    if (::pipe2(error, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    std::vector<std::string> argumentStrings = arguments;
    std::vector<std::string> environmentStrings = mergedEnvironment(environment);
    auto argv = pointers(argumentStrings);
    auto envp = pointers(environmentStrings);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(error[1]);
    if (failed != 0) {
        ::close(output[0]);
        ::close(error[0]);
        return;
    }
    pid_ = pid;
    reader_ = std::thread([this, out = output[0], err = error[0]] { read(out, err); });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) wait(0);
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::read(int output, int error) {
    pollfd fds[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::lock_guard lock(mutex_);
            if (i == 1) {
                error_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            pendingLine_.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pendingLine_.find('\n')) != std::string::npos) {
                auto object = nlohmann::json::parse(pendingLine_.substr(0, end), nullptr, false);
                pendingLine_.erase(0, end + 1);
                if (!object.is_discarded()) objects_.push_back(std::move(object));
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

std::vector<nlohmann::json> ChildProcess::objects() const {
    std::lock_guard lock(mutex_);
    return objects_;
}

std::string ChildProcess::standardError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<std::size_t> ChildProcess::waitFor(
    const std::function<bool(const nlohmann::json&)>& accept, double seconds, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    std::size_t next = from;
    for (;;) {
        for (; next < objects_.size(); ++next) {
            if (accept(objects_[next])) return next;
        }
        if (outputEnded_) return std::nullopt;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            next == objects_.size()) {
            return std::nullopt;
        }
    }
}

bool ChildProcess::signal(int number) const {
    return pid_ > 0 && !exitCode_ && ::kill(pid_, number) == 0;
}

int ChildProcess::wait(double seconds) {
    if (pid_ <= 0) return -1;
    if (exitCode_) return *exitCode_;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) break;
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exitCode_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *exitCode_;
}

}  // namespace deskling::testing
