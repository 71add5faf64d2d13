#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace deskling::testing {

// A home, runtime and settings folder of the test's own, so a run never touches the user's
// and every run starts as on a fresh account. The X display and the session bus (the test
// keyring) are the ones scripts/test started.
class ProgramHome {
public:
    ProgramHome();
    [[nodiscard]] QString path() const { return dir_.path(); }
    [[nodiscard]] QProcessEnvironment environment() const;

private:
    QTemporaryDir dir_;
};

// One run of the built deskling-host, its standard output read line by line.
class HostProcess {
public:
    // Every wait is bounded, so a host that hangs fails the test instead of stalling it.
    static constexpr int waitMilliseconds = 30000;

    HostProcess(const QStringList& arguments, const QProcessEnvironment& environment);
    ~HostProcess();

    // Standard output lines until one satisfies `until`; nothing when the output ends first.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& until);
    // The same for JSON lines (every line must be one object).
    std::optional<nlohmann::json> waitForJson(
        const std::function<bool(const nlohmann::json&)>& until);

    void signal(int number);
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int finish();

    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    [[nodiscard]] std::string standardError();
    [[nodiscard]] qint64 pid() const { return process_.processId(); }

private:
    bool readMore();

    QProcess process_;
    std::string pending_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
    std::string error_;
};

// A whole run that is expected to end by itself: exit status, standard output and error.
struct RunResult {
    int exitCode = -1;
    std::string output;
    std::string error;
};
RunResult runToEnd(const QStringList& arguments, const QProcessEnvironment& environment);

QString hostProgram();

}  // namespace deskling::testing
