#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace deskling::testing {

// A program run as a child process, its standard output read line by line as it comes (the
// programs under test print one JSON object per line and flush each), so a test can wait for a
// state while the program keeps running. Standard error is kept; standard input is a pipe the
// test may write to until closeInput(). A child still running when this object goes is killed.
class ChildProcess {
public:
    // `environment`: variables to set on top of this process's own; a null value unsets one.
    explicit ChildProcess(
        const std::vector<std::string>& arguments,
        const std::map<std::string, std::optional<std::string>>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // The lines of standard output that parse as JSON, so far.
    [[nodiscard]] std::vector<nlohmann::json> objects() const;
    [[nodiscard]] std::string standardError() const;
    [[nodiscard]] bool outputEnded() const;
    // Waits up to `seconds` for an output object, from the `from`th on, that `accept` takes;
    // its index, or nothing when none came (or the output ended first).
    std::optional<std::size_t> waitFor(const std::function<bool(const nlohmann::json&)>& accept,
                                       double seconds, std::size_t from = 0);

    // Writes all of `bytes` to standard input; false once the child stopped reading.
    bool write(const std::string& bytes);
    void closeInput();
    bool signal(int number) const;
    // The exit status once the child has ended, waiting up to `seconds` (then killing it):
    // -1 for a child killed by a signal or one that had to be killed.
    int wait(double seconds);

private:
    void read(int output, int error);

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> exitCode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::json> objects_;
    std::string pending_;
    std::string error_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace deskling::testing
