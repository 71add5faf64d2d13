#include "platform/qt/qt_application_events.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

namespace deskling::platform {

struct ApplicationObservers {
    struct Entry {
        ApplicationEvent event;
        ApplicationEvents::Handler handler;
        bool active = true;
    };

    std::vector<std::shared_ptr<Entry>> entries;
    bool running = false;
    bool terminated = false;

    // Handlers may add or remove observers, or destroy the whole object: each one
    // runs from a snapshot and only while its token still exists.
    static void send(const std::shared_ptr<ApplicationObservers>& self, ApplicationEvent event) {
        std::vector<std::shared_ptr<Entry>> chosen;
        for (const auto& entry : self->entries) {
            if (entry->event == event) chosen.push_back(entry);
        }
        for (const auto& entry : chosen) {
            if (entry->active) entry->handler();
        }
    }
};

namespace {

class Token final : public ObserverToken {
public:
    using Entry = ApplicationObservers::Entry;

    Token(std::weak_ptr<ApplicationObservers> observers, std::shared_ptr<Entry> entry)
        : observers_(std::move(observers)), entry_(std::move(entry)) {}
    ~Token() override {
        entry_->active = false;
        if (auto observers = observers_.lock()) {
            std::erase(observers->entries, entry_);
        }
    }

private:
    std::weak_ptr<ApplicationObservers> observers_;
    std::shared_ptr<Entry> entry_;
};

// The write end of the signal pipe, read by the handler. The pipe is made once and kept
// for the life of the process, so a handler running on another thread while the events
// object goes away never writes into a descriptor that was closed and reused.
std::atomic<int> signalPipeWrite{-1};
int signalPipeRead = -1;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler must not take a lock");

extern "C" void onTerminationSignal(int) {
    const int savedErrno = errno;
    const int fd = signalPipeWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool ensureSignalPipe() {
    if (signalPipeRead >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signalPipeRead = fds[0];
    signalPipeWrite.store(fds[1]);
    return true;
}

void drainSignalPipe() {
    std::array<char, 64> buffer{};
    while (::read(signalPipeRead, buffer.data(), buffer.size()) > 0) {
    }
}

constexpr std::array<int, 3> kTerminationSignals{SIGINT, SIGTERM, SIGHUP};
bool signalsTaken = false;  // main thread only

}  // namespace

// Receives the Qt side: the loop's start, aboutToQuit, the signal pipe and the GUI
// application's state.
class ApplicationEventsBridge : public QObject {
    Q_OBJECT
public:
    explicit ApplicationEventsBridge(std::shared_ptr<ApplicationObservers> observers)
        : observers_(std::move(observers)) {}

    void terminate(bool quitAfterwards) {
        // Nothing of this object is used after the handlers: one of them may destroy it.
        auto observers = observers_;
        if (!observers->terminated) {
            observers->terminated = true;
            ApplicationObservers::send(observers, ApplicationEvent::willTerminate);
        }
        if (quitAfterwards) QCoreApplication::quit();
    }

public slots:
    void launched() {
        auto observers = observers_;
        observers->running = true;
        ApplicationObservers::send(observers, ApplicationEvent::didFinishLaunching);
    }
    void aboutToQuit() { terminate(false); }
    void terminationSignal() {
        drainSignalPipe();
        terminate(true);
    }
    void applicationStateChanged(Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            auto observers = observers_;
            ApplicationObservers::send(observers, ApplicationEvent::didBecomeActive);
        }
    }

private:
    std::shared_ptr<ApplicationObservers> observers_;
};

class QtApplicationEvents::TerminationSignals {
public:
    explicit TerminationSignals(ApplicationEventsBridge& bridge) {
        if (signalsTaken || !ensureSignalPipe()) return;
        drainSignalPipe();
        notifier_ = std::make_unique<QSocketNotifier>(signalPipeRead, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &bridge,
                         &ApplicationEventsBridge::terminationSignal);
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
            // A signal that whoever started us ignores (nohup, a background job) stays ignored.
            ::sigaction(kTerminationSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) {
                ::sigaction(kTerminationSignals[i], &action, nullptr);
            }
        }
        signalsTaken = true;
        owner_ = true;
    }

    ~TerminationSignals() {
        if (!owner_) return;
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
            ::sigaction(kTerminationSignals[i], &previous_[i], nullptr);
        }
        signalsTaken = false;
    }

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    bool owner_ = false;
    std::array<struct sigaction, kTerminationSignals.size()> previous_{};
    std::unique_ptr<QSocketNotifier> notifier_;
};

QtApplicationEvents::QtApplicationEvents()
    : observers_(std::make_shared<ApplicationObservers>()),
      bridge_(std::make_unique<ApplicationEventsBridge>(observers_)),
      signals_(std::make_unique<TerminationSignals>(*bridge_)) {
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(app, &QCoreApplication::aboutToQuit, bridge_.get(),
                     &ApplicationEventsBridge::aboutToQuit);
    // Only a QGuiApplication has this signal; asking first keeps a plain core
    // application free of a failed-connection warning.
    if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
        QObject::connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), bridge_.get(),
                         SLOT(applicationStateChanged(Qt::ApplicationState)));
    }
    QMetaObject::invokeMethod(bridge_.get(), &ApplicationEventsBridge::launched,
                              Qt::QueuedConnection);
}

QtApplicationEvents::~QtApplicationEvents() = default;

std::unique_ptr<ObserverToken> QtApplicationEvents::addObserver(ApplicationEvent event,
                                                                Handler handler) {
    auto entry = std::make_shared<ApplicationObservers::Entry>(
        ApplicationObservers::Entry{event, std::move(handler)});
    observers_->entries.push_back(entry);
    return std::make_unique<Token>(observers_, std::move(entry));
}

bool QtApplicationEvents::isRunning() const { return observers_->running; }

}  // namespace deskling::platform

#include "qt_application_events.moc"
