#include "device_run.h"

#include <QProcess>

#include "fake_host.h"

namespace deskling::testing {

std::vector<nlohmann::json> DeviceRun::named(const std::string& event) const {
    std::vector<nlohmann::json> found;
    for (const auto& e : events) {
        if (e.value("event", "") == event) found.push_back(e);
    }
    return found;
}

std::vector<std::string> DeviceRun::names() const {
    std::vector<std::string> found;
    for (const auto& e : events) found.push_back(e.value("event", ""));
    return found;
}

DeviceRun runDevice(const QStringList& arguments, const std::string& input) {
    QProcess process;
    process.start(DESKLING_DEVICE_PROGRAM, arguments);
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    DeviceRun run;
    if (!runUntil([&process] { return process.state() == QProcess::NotRunning; }, 60)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.standardOutput = process.readAllStandardOutput().toStdString();
    run.standardError = process.readAllStandardError().toStdString();
    std::size_t start = 0;
    while (start < run.standardOutput.size()) {
        const auto end = run.standardOutput.find('\n', start);
        const auto line = run.standardOutput.substr(start, end - start);
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded()) run.events.push_back(std::move(event));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return run;
}

}  // namespace deskling::testing
