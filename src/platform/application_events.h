#pragma once

#include <functional>
#include <memory>

namespace deskling::platform {

// Removes its observer when destroyed.
class ObserverToken {
public:
    virtual ~ObserverToken() = default;
};

enum class ApplicationEvent {
    didFinishLaunching,  // the event loop has started
    willTerminate,       // the program is about to exit: a quit, SIGINT, SIGTERM or SIGHUP
    didBecomeActive,     // one of the program's windows took the focus
};

// The application's life as notifications. Handlers run on the main thread, never
// inside the call that registers them.
class ApplicationEvents {
public:
    using Handler = std::function<void()>;

    virtual ~ApplicationEvents() = default;

    // Observes `event` until the token is destroyed.
    [[nodiscard]] virtual std::unique_ptr<ObserverToken> addObserver(ApplicationEvent event,
                                                                     Handler handler) = 0;

    // Whether launching has finished (the launch notification has already been sent).
    [[nodiscard]] virtual bool isRunning() const = 0;
};

}  // namespace deskling::platform
