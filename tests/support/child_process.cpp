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
    int input[2];
    int output[2];
    int error[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    if (::pipe2(error, O_CLOEXEC) != 0) {
        for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
        return;
    }
    // posix_spawn, not fork: the tests run threads, and nothing but exec may follow a fork then.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    std::vector<std::string> argumentStrings = arguments;
    std::vector<std::string> environmentStrings = mergedEnvironment(environment);
    auto argv = pointers(argumentStrings);
    auto envp = pointers(environmentStrings);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    if (failed != 0) {
        for (int fd : {input[1], output[0], error[0]}) ::close(fd);
        return;
    }
    pid_ = pid;
    input_ = input[1];
    reader_ = std::thread([this, out = output[0], err = error[0]] { read(out, err); });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) wait(0);
    closeInput();
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::read(int output, int error) {
    pollfd fds[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (auto& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0) continue;
            const ssize_t count = ::read(fd.fd, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            if (count <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            if (&fd == &fds[1]) {
                error_.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            pending_.append(buffer, static_cast<std::size_t>(count));
            for (auto end = pending_.find('\n'); end != std::string::npos;
                 end = pending_.find('\n')) {
                auto object = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
                if (!object.is_discarded()) objects_.push_back(std::move(object));
                pending_.erase(0, end + 1);
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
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

bool ChildProcess::outputEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::optional<std::size_t> ChildProcess::waitFor(
    const std::function<bool(const nlohmann::json&)>& accept, double seconds, std::size_t from) {
    std::unique_lock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (std::size_t index = from;;) {
        for (; index < objects_.size(); ++index) {
            if (accept(objects_[index])) return index;
        }
        if (ended_ || changed_.wait_until(lock, until) == std::cv_status::timeout) {
            for (; index < objects_.size(); ++index) {
                if (accept(objects_[index])) return index;
            }
            return std::nullopt;
        }
    }
}

bool ChildProcess::write(const std::string& bytes) {
    std::size_t done = 0;
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t count = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return done == bytes.size();
}

void ChildProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

bool ChildProcess::signal(int number) const { return pid_ > 0 && ::kill(pid_, number) == 0; }

int ChildProcess::wait(double seconds) {
    if (pid_ <= 0) return -1;
    if (exitCode_) return *exitCode_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exitCode_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // What it wrote last may still be in the pipes: the output is whole once the reader has seen
    // them close (bounded, for a grandchild that keeps them open).
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_; });
    return *exitCode_;
}

}  // namespace deskling::testing
