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

namespace deskling::robustness {

// A program run as a child: standard output read as JSON lines while it runs, standard error
// kept, standard input a pipe the test may write to (closed by closeInput()). Killed if still
// running when this object goes.
class Child {
public:
    // `environment`: variables set on top of this process's; a null value unsets one.
    explicit Child(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& environment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::vector<nlohmann::json> objects() const;
    [[nodiscard]] std::string standardError() const;
    [[nodiscard]] bool outputEnded() const;

    // The index of the first object from `from` on that `accept` takes, waiting up to `seconds`.
    std::optional<std::size_t> waitFor(const std::function<bool(const nlohmann::json&)>& accept,
                                       double seconds, std::size_t from = 0);
    // Writes all of `bytes` to standard input; false once the child stopped reading.
    bool write(const std::string& bytes);
    void closeInput();
    bool signal(int number) const;
    // The exit status, waiting up to `seconds` and then killing: -1 when ended by a signal.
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

}  // namespace deskling::robustness
