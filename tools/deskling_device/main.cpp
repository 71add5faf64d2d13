// deskling-device: the reference device. Connects to a Deskling host the way the phone app
// does, checks what the host sends and reports it; see usageText() for the options.
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discovery.h"
#include "event_writer.h"
#include "line_reader.h"
#include "options.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "session.h"
#include "transport/secure_connection.h"

namespace {

using namespace deskling;
using namespace deskling::device;

int complain(ExitStatus status, const std::string& message) {
    std::fprintf(stderr, "deskling-device: %s\n", message.c_str());
    return static_cast<int>(status);
}

// The script's descriptor, or a message when it cannot be read.
std::variant<int, std::string> openScript(const std::string& path) {
    if (path == "-") return STDIN_FILENO;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return "cannot open the input script " + path + ": " + std::strerror(errno);
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return "the input script " + path + " is a folder";
    }
    return descriptor;
}

// SIGINT and SIGTERM arrive as readable data on the event loop instead of interrupting it.
int signalDescriptor() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    return signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        return complain(ExitStatus::usage, error->message);
    }
    const DeviceOptions& options = std::get<DeviceOptions>(parsed);

    // A reader that went away must not kill the run: writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalDescriptor();
    if (signalFd < 0) return complain(ExitStatus::localFailure, "signalfd failed");

    std::unique_ptr<LineReader> script;
    if (options.inputPath) {
        const auto opened = openScript(*options.inputPath);
        if (const auto* message = std::get_if<std::string>(&opened)) {
            return complain(ExitStatus::usage, *message);
        }
        const int descriptor = std::get<int>(opened);
        script =
            std::make_unique<LineReader>(descriptor, descriptor != STDIN_FILENO, longestScriptLine);
    }
    if (options.saveDirectory) {
        if (const auto problem = FrameStore(*options.saveDirectory).prepare()) {
            return complain(ExitStatus::usage,
                            "cannot save frames in " + *options.saveDirectory + ": " + *problem);
        }
    }

    QCoreApplication application(argc, argv);
    platform::QtMainQueue queue;
    platform::QtNetwork network;
    EventWriter events(options.json, stdout);
    DeviceSession session(options, queue, events);
    std::unique_ptr<ServiceBrowser> browser;

    session.onEnd = [](const Outcome& outcome) {
        if (outcome.status != ExitStatus::clean) complain(outcome.status, outcome.message);
        QCoreApplication::exit(static_cast<int>(outcome.status));
    };

    QSocketNotifier interruption(signalFd, QSocketNotifier::Read);
    QObject::connect(&interruption, &QSocketNotifier::activated, &interruption, [&] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == sizeof info) {
        }
        session.interrupt();
    });

    const auto connect = [&](const std::string& host, std::uint16_t port) {
        try {
            session.start(
                network.makeConnection(host, port, SecureConnection::parameters(options.code)),
                host, port);
        } catch (const platform::NetworkError& error) {
            session.fail(
                {ExitStatus::connectFailed, std::string("cannot connect: ") + error.what()});
        }
    };

    // Everything starts inside the event loop, so even an immediate end reaches exit().
    queue.post([&] {
        if (script) session.setScript(std::move(script));
        if (!options.browses()) {
            connect(*options.host, *options.port);
            return;
        }
        browser =
            std::make_unique<ServiceBrowser>(BrowseCriteria{options.hostID, options.serviceName},
                                             options.browseTimeoutSeconds, queue);
        browser->start([&](std::variant<FoundService, Outcome> result) {
            if (auto* outcome = std::get_if<Outcome>(&result)) {
                session.fail(std::move(*outcome));
                return;
            }
            const auto& found = std::get<FoundService>(result);
            nlohmann::json event = {{"event", "discovered"},
                                    {"name", found.name},
                                    {"hostName", found.hostName},
                                    {"address", found.address},
                                    {"port", found.port}};
            event["hostID"] = found.hostID ? nlohmann::json(*found.hostID) : nullptr;
            events.write(std::move(event));
            connect(found.address, found.port);
        });
    });
    const int status = application.exec();
    ::close(signalFd);
    return status;
}
