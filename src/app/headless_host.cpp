#include "app/headless_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "app/human_report.h"
#include "app/journal_stream.h"
#include "app/local_addresses.h"
#include "app/running_pairing.h"
#include "app/single_instance.h"
#include "app/state_reporter.h"
#include "app/system_services.h"
#include "host/mac_host.h"

namespace deskling {
namespace {

// How long sharing may go on without the service being advertised before the output says so.
constexpr int advertisementNoteDelayMilliseconds = 5000;

// Under the journal, what most deserves a reader's attention stands out by its priority.
LogPriority priorityOf(std::string_view line) {
    if (line.starts_with("Firewall:")) return LogPriority::warning;
    if (line == "A device connected." || line == "The device disconnected." ||
        line.starts_with("Device: ")) {
        return LogPriority::notice;
    }
    return LogPriority::info;
}

// Standard output, line by line and flushed, so a reader sees each state as it happens. A
// reader that goes away ends the run: nobody would see the code any more. Under the journal
// each line carries its priority.
class LineWriter {
public:
    LineWriter(QCoreApplication& app, bool journal) : app_(app), journal_(journal) {}

    void write(std::string_view text) {
        if (broken_) return;
        const std::string prefixed =
            journal_ ? withPriority(priorityOf(text), text) : std::string();
        const std::string_view line = journal_ ? std::string_view(prefixed) : text;
        const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                             std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
        if (!written) {
            broken_ = true;
            app_.exit(1);
        }
    }

private:
    QCoreApplication& app_;
    bool journal_ = false;
    bool broken_ = false;
};

}  // namespace

int runHeadless(QCoreApplication& app, SystemServices& services, SingleInstance& instance,
                const HeadlessSettings& settings) {
    // A service's output is kept in the journal, a log others may read: no code in it.
    const bool journal = isJournalStream(STDOUT_FILENO);
    LineWriter out(app, journal);
    MacHost host(services.hostServices());
    if (settings.port) host.usePortForThisRun(*settings.port);
    const HumanReport human(standardOutputTerminal(), !journal);
    bool startRequested = false;
    bool startSettled = false;

    auto report = [&](const std::optional<HostSnapshot>& before, const HostSnapshot& now) {
        if (settings.json) {
            out.write(toJson(now).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        } else {
            for (const std::string& line : human.lines(before, now)) out.write(line);
            if (now.sharing && !now.serviceName && !(before && before->sharing)) {
                QTimer::singleShot(advertisementNoteDelayMilliseconds, &host, [&host, &out] {
                    if (host.isSharing() && !host.pairingServiceName()) {
                        out.write(HumanReport::notAdvertisedNote());
                    }
                });
            }
        }
        // The first start either shares or ends with nothing listening and a reason.
        if (!startRequested || startSettled) return;
        if (now.sharing) {
            startSettled = true;
        } else if (!now.starting && !now.port) {
            startSettled = true;
            std::cerr << "Deskling Host could not start sharing: " << now.status << std::endl;
            app.exit(1);
        }
    };
    StateReporter reporter(
        host,
        [&host, &settings, &services] {
            HostSnapshot snapshot = snapshotOf(host, settings.displayName, localAddresses);
            snapshot.desktop = services.desktopName();
            return snapshot;
        },
        report);

    instance.setActivationHandler([] {
        std::cerr << "Another launch of Deskling Host was refused: this one keeps running."
                  << std::endl;
    });
    instance.setPairingProvider(pairingOf(host));
    if (!settings.json) {
        out.write("Deskling Host " + settings.version + ", headless, sharing " +
                  settings.displayDescription + ". Stop it with Ctrl+C.");
    }
    // The host's own launch handling may start sharing as well; a second start while one
    // runs is ignored, so whichever comes first wins and the output is the same.
    QTimer::singleShot(0, &host, [&host, &startRequested] {
        host.start(false);
        startRequested = true;
    });

    const int code = app.exec();
    startSettled = true;  // a stop after the loop is no failed start
    reporter.flush();
    if (!host.waitForCaptureStops(CaptureStopper::quitWaitSeconds)) {
        std::cerr << CaptureStopper::gaveUpSentence << std::endl;
    }
    return code;
}

}  // namespace deskling
