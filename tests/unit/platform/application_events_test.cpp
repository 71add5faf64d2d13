// The application events over a real Qt application, each case in a child process of its
// own (a process has one application object and one set of signal handlers).
#include "platform/qt/qt_application_events.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deskling {
namespace {

using platform::ApplicationEvent;
using platform::ObserverToken;
using platform::QtApplicationEvents;

// What a case does once the events object exists; it appends what happens to `log`.
using Scenario = std::function<void(QtApplicationEvents& events, std::string& log,
                                    std::vector<std::unique_ptr<ObserverToken>>& tokens)>;

// Runs the application's loop with `scenario` and returns the loop's exit status after
// printing the log, for EXPECT_EXIT to match.
template <typename Application>
int runApplication(const Scenario& scenario) {
    int argc = 1;
    char name[] = "application-events-test";
    char* argv[] = {name, nullptr};
    Application app(argc, argv);
    std::string log;
    int status = 0;
    {
        QtApplicationEvents events;
        std::vector<std::unique_ptr<ObserverToken>> tokens;
        log += events.isRunning() ? "running-early" : "";
        scenario(events, log, tokens);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { log += " aboutToQuit"; });
        // Guards against a hang only: a case that gets here has failed.
        QTimer::singleShot(30'000, &app, [&] {
            log += " hung";
            QCoreApplication::exit(3);
        });
        status = app.exec();
    }
    std::fprintf(stderr, "log:%s.\n", log.c_str());
    return status;
}

void observe(QtApplicationEvents& events, std::vector<std::unique_ptr<ObserverToken>>& tokens,
             ApplicationEvent event, std::function<void()> handler) {
    tokens.push_back(events.addObserver(event, std::move(handler)));
}

class ApplicationEventsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A quit or a termination signal: the launch first, then willTerminate once, and the
// application ends with status 0 (a signal makes it quit only after its observers ran).
TEST_F(ApplicationEventsTest, LaunchOnceThenTerminateOnceWhateverEndsTheLoop) {
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Ending> endings{
        {"quit", [] { QCoreApplication::quit(); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const Scenario scenario = [&](QtApplicationEvents& events, std::string& log, auto& tokens) {
            observe(events, tokens, ApplicationEvent::didFinishLaunching, [&, &tokens = tokens] {
                log += events.isRunning() ? " launch" : " launch-not-running";
                // Launching is over: an observer added now is never called.
                observe(events, tokens, ApplicationEvent::didFinishLaunching,
                        [&] { log += " late-launch"; });
                ending.end();
                log += " ended";
            });
            observe(events, tokens, ApplicationEvent::willTerminate, [&] { log += " terminate"; });
            observe(events, tokens, ApplicationEvent::didBecomeActive, [&] { log += " active"; });
        };
        EXPECT_EXIT(std::exit(runApplication<QCoreApplication>(scenario)),
                    ::testing::ExitedWithCode(0), "log: launch ended terminate aboutToQuit\\.\n");
    }
}

TEST_F(ApplicationEventsTest, DestroyedTokensStopDeliveryEvenDuringASend) {
    const Scenario scenario = [](QtApplicationEvents& events, std::string& log, auto& tokens) {
        observe(events, tokens, ApplicationEvent::didFinishLaunching, [&] { log += " launch"; });
        tokens.back().reset();  // gone before the loop starts
        // The first terminate observer removes the second while the event is being sent.
        observe(events, tokens, ApplicationEvent::willTerminate, [&, &tokens = tokens] {
            log += " first";
            tokens[2].reset();
        });
        observe(events, tokens, ApplicationEvent::willTerminate, [&] { log += " second"; });
        observe(events, tokens, ApplicationEvent::willTerminate, [&] { log += " third"; });
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    };
    EXPECT_EXIT(std::exit(runApplication<QCoreApplication>(scenario)), ::testing::ExitedWithCode(0),
                "log: first third aboutToQuit\\.\n");
}

// As under nohup: an ignored hang-up stays ignored, and the program goes on to quit normally.
TEST_F(ApplicationEventsTest, ASignalIgnoredAtStartStaysIgnored) {
    const Scenario scenario = [](QtApplicationEvents& events, std::string& log, auto& tokens) {
        observe(events, tokens, ApplicationEvent::willTerminate, [&] { log += " terminate"; });
        QTimer::singleShot(0, [&] {
            std::raise(SIGHUP);
            // A taken-over signal would be read from its pipe here, ending the program.
            QCoreApplication::processEvents();
            log += " hangup";
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        });
    };
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            std::exit(runApplication<QCoreApplication>(scenario));
        },
        ::testing::ExitedWithCode(0), "log: hangup terminate aboutToQuit\\.\n");
}

// Destroying the events object hands the signals back: a later SIGTERM ends the process
// the ordinary way.
TEST_F(ApplicationEventsTest, DestructionRestoresTheSignals) {
    const Scenario scenario = [](QtApplicationEvents&, std::string&, auto&) {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    };
    EXPECT_EXIT(
        {
            runApplication<QCoreApplication>(scenario);
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ApplicationEventsTest, ActiveWhenAWindowOfAGuiApplicationTakesTheFocus) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const Scenario scenario = [](QtApplicationEvents& events, std::string& log, auto& tokens) {
        // Quitting closes the windows, which can make the application active once more:
        // the observer stops watching (its token dies in its own handler) and quits later.
        observe(events, tokens, ApplicationEvent::didBecomeActive, [&, &tokens = tokens] {
            log += " active";
            tokens[0].reset();
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        });
        observe(events, tokens, ApplicationEvent::willTerminate, [&] { log += " terminate"; });
        auto* window = new QWindow;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
        QTimer::singleShot(0, window, [window, &log] {
            log += " shown";
            window->show();
            window->requestActivate();
        });
    };
    EXPECT_EXIT(std::exit(runApplication<QGuiApplication>(scenario)), ::testing::ExitedWithCode(0),
                "log: shown active terminate aboutToQuit\\.\n");
}

}  // namespace
}  // namespace deskling
