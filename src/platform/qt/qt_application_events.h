#pragma once

#include "platform/application_events.h"

#include <memory>

namespace deskling::platform {

class ApplicationEventsBridge;
struct ApplicationObservers;

// The application's life events from the Qt application object:
// - didFinishLaunching once, when the event loop first runs (posted at construction);
// - willTerminate exactly once, on QCoreApplication::aboutToQuit or on SIGINT, SIGTERM or
//   SIGHUP (a terminal's Ctrl+C, a kill, a logout), which are taken through the main loop:
//   the observers run first and then the application quits with status 0;
// - didBecomeActive whenever a QGuiApplication reports Qt::ApplicationActive (never with a
//   plain QCoreApplication; the connection is made by signal name, so this needs no QtGui).
// Create on the main thread once the application object exists. One per process: it takes
// over the three signals until destroyed (a second instance leaves them to the first).
class QtApplicationEvents final : public ApplicationEvents {
public:
    QtApplicationEvents();
    ~QtApplicationEvents() override;

    QtApplicationEvents(const QtApplicationEvents&) = delete;
    QtApplicationEvents& operator=(const QtApplicationEvents&) = delete;

    [[nodiscard]] std::unique_ptr<ObserverToken> addObserver(ApplicationEvent event,
                                                             Handler handler) override;
    [[nodiscard]] bool isRunning() const override;

private:
    class TerminationSignals;

    std::shared_ptr<ApplicationObservers> observers_;
    std::unique_ptr<ApplicationEventsBridge> bridge_;
    std::unique_ptr<TerminationSignals> signals_;
};

}  // namespace deskling::platform
