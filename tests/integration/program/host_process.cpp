#include "host_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace deskling::testing {

ProgramHome::ProgramHome() {
    QDir(dir_.path()).mkpath("home");
    QDir(dir_.path()).mkpath("runtime");
    QFile::setPermissions(dir_.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_.path() + "/home");
    environment.insert("XDG_RUNTIME_DIR", dir_.path() + "/runtime");
    environment.insert("XDG_CONFIG_HOME", dir_.path() + "/home/.config");
    environment.insert("XDG_DATA_HOME", dir_.path() + "/home/.local/share");
    for (const char* name : {"NO_COLOR", "COLUMNS", "WAYLAND_DISPLAY"}) environment.remove(name);
    return environment;
}

QString hostProgram() { return QStringLiteral(DESKLING_HOST_PROGRAM); }

HostProcess::HostProcess(const QStringList& arguments, const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.start(hostProgram(), arguments);
    process_.waitForStarted(waitMilliseconds);
}

HostProcess::~HostProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(waitMilliseconds);
    }
}

bool HostProcess::readMore() {
    if (!process_.waitForReadyRead(waitMilliseconds)) return false;
    pending_ += process_.readAllStandardOutput().toStdString();
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

std::optional<std::string> HostProcess::waitForLine(
    const std::function<bool(const std::string&)>& until) {
    const QDeadlineTimer deadline(waitMilliseconds);
    while (true) {
        while (consumed_ < lines_.size()) {
            const std::string& line = lines_[consumed_++];
            if (until(line)) return line;
        }
        if (deadline.hasExpired() || !readMore()) return std::nullopt;
    }
}

std::optional<nlohmann::json> HostProcess::waitForJson(
    const std::function<bool(const nlohmann::json&)>& until) {
    std::optional<nlohmann::json> found;
    waitForLine([&](const std::string& line) {
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "not a JSON object: " << line;
            return false;
        }
        if (!until(json)) return false;
        found = std::move(json);
        return true;
    });
    return found;
}

void HostProcess::signal(int number) {
    if (process_.processId() > 0) ::kill(static_cast<pid_t>(process_.processId()), number);
}

int HostProcess::finish() {
    process_.waitForFinished(waitMilliseconds);
    pending_ += process_.readAllStandardOutput().toStdString();
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    if (process_.state() != QProcess::NotRunning) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::string HostProcess::standardError() {
    error_ += process_.readAllStandardError().toStdString();
    return error_;
}

RunResult runToEnd(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(hostProgram(), arguments);
    RunResult result;
    if (!process.waitForFinished(HostProcess::waitMilliseconds)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput().toStdString();
    result.error = process.readAllStandardError().toStdString();
    return result;
}

}  // namespace deskling::testing
