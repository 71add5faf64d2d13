#include "platform/mutter/mutter_session.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::mutter {
namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr auto kStreamDeadline = std::chrono::seconds(5);
constexpr auto kBusDeadline = std::chrono::seconds(5);

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";

constexpr guint32 kCursorHidden = 0;
constexpr guint32 kCursorEmbedded = 1;

const char* const kMutterGone =
    QT_TRANSLATE_NOOP("Deskling", "GNOME Shell (Mutter) is no longer running.");
const char* const kSessionClosed =
    QT_TRANSLATE_NOOP("Deskling", "GNOME ended the screen sharing session.");
const char* const kSessionReplaced =
    QT_TRANSLATE_NOOP("Deskling", "The screen sharing session was replaced by another one.");
const char* const kSessionStopped =
    QT_TRANSLATE_NOOP("Deskling", "The screen sharing session was stopped.");
const char* const kDisplayGone =
    QT_TRANSLATE_NOOP("Deskling", "The display is no longer available.");

// The single object path or string a reply holds; empty when it holds another shape.
std::string firstString(GVariant* reply) {
    std::string value;
    if (reply != nullptr) {
        GVariant* child = g_variant_get_child_value(reply, 0);
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(child, G_VARIANT_TYPE_OBJECT_PATH)) {
            value = g_variant_get_string(child, nullptr);
        }
        g_variant_unref(child);
        g_variant_unref(reply);
    }
    return value;
}

// A property of `interface` at `path` on Mutter's `destination`, unwrapped; null when absent.
GVariant* property(MutterBus& bus, const char* destination, const std::string& path,
                   const char* interface, const char* name, std::string& error) {
    GVariant* reply = bus.call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                               kCallTimeoutMs, error);
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

}  // namespace

// ---- RemoteSession ----

std::shared_ptr<RemoteSession> RemoteSession::create(MutterBus& bus, const MutterMonitor& monitor,
                                                     bool embeddedCursor, std::string& error) {
    std::shared_ptr<RemoteSession> session(new RemoteSession(bus));
    session->monitor_ = monitor;
    session->embeddedCursor_ = embeddedCursor;
    std::string why;
    const auto refused = [&](const char* step) {
        error = std::string("GNOME refused to ") + step + ": " + why;
        return nullptr;
    };

    session->sessionPath_ =
        firstString(bus.call(kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop, "CreateSession",
                             nullptr, G_VARIANT_TYPE("(o)"), kCallTimeoutMs, why));
    if (session->sessionPath_.empty()) return refused("start a remote desktop session");

    GVariant* id = property(bus, kRemoteDesktop, session->sessionPath_, kRemoteDesktopSession,
                            "SessionId", why);
    if (id == nullptr || !g_variant_is_of_type(id, G_VARIANT_TYPE_STRING)) {
        if (id != nullptr) g_variant_unref(id);
        return refused("name its remote desktop session");
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", id);  // takes `id`
    session->castPath_ = firstString(bus.call(kScreenCast, kScreenCastPath, kScreenCast,
                                              "CreateSession", g_variant_new("(a{sv})", &options),
                                              G_VARIANT_TYPE("(o)"), kCallTimeoutMs, why));
    if (session->castPath_.empty()) return refused("start a screen cast");

    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "cursor-mode",
                          g_variant_new_uint32(embeddedCursor ? kCursorEmbedded : kCursorHidden));
    session->streamPath_ =
        firstString(bus.call(kScreenCast, session->castPath_, kScreenCastSession, "RecordMonitor",
                             g_variant_new("(sa{sv})", monitor.connector.c_str(), &options),
                             G_VARIANT_TYPE("(o)"), kCallTimeoutMs, why));
    if (session->streamPath_.empty()) return refused("record the display");

    // The node is announced after Start; listen before asking.
    struct NodeWait {
        std::mutex mutex;
        std::condition_variable announced;
        std::optional<std::uint32_t> node;
    };
    auto wait = std::make_shared<NodeWait>();
    RemoteSession* self = session.get();
    session->subscriptions_.push_back(
        bus.subscribe(kScreenCast, kScreenCastStream, "PipeWireStreamAdded", session->streamPath_,
                      [wait](GVariant* parameters) {
                          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
                          guint32 node = 0;
                          g_variant_get(parameters, "(u)", &node);
                          std::lock_guard lock(wait->mutex);
                          wait->node = node;
                          wait->announced.notify_all();
                      }));
    session->subscriptions_.push_back(
        bus.subscribe(kRemoteDesktop, kRemoteDesktopSession, "Closed", session->sessionPath_,
                      [self](GVariant*) { self->closedByMutter(kSessionClosed); }));
    session->subscriptions_.push_back(
        bus.subscribe(kRemoteDesktop, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                      session->sessionPath_, [self](GVariant* parameters) {
                          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
                              return;
                          GVariant* changed = g_variant_get_child_value(parameters, 1);
                          gboolean on = FALSE;
                          if (g_variant_lookup(changed, "CapsLockState", "b", &on)) {
                              self->capsLock_ = on != FALSE;
                          }
                          g_variant_unref(changed);
                      }));

    GVariant* started = bus.call(kRemoteDesktop, session->sessionPath_, kRemoteDesktopSession,
                                 "Start", nullptr, nullptr, kCallTimeoutMs, why);
    if (started == nullptr) return refused("start sharing the screen");
    g_variant_unref(started);
    {
        std::unique_lock lock(wait->mutex);
        if (!wait->announced.wait_for(lock, kStreamDeadline,
                                      [&] { return wait->node.has_value(); })) {
            error =
                QT_TRANSLATE_NOOP("Deskling", "GNOME did not offer the screen's stream in time.");
            return nullptr;
        }
        session->nodeID_ = *wait->node;
    }
    // Mutter makes the session's pointer and keyboard at their first use, and clients bind
    // them only then: that first key would reach nobody. A move by nothing and a key
    // without a symbol (KEY_UNKNOWN) make them now.
    constexpr guint32 kUnknownKey = 240;
    session->notify("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
    session->notify("NotifyKeyboardKeycode", g_variant_new("(ub)", kUnknownKey, TRUE));
    session->notify("NotifyKeyboardKeycode", g_variant_new("(ub)", kUnknownKey, FALSE));
    if (GVariant* caps = property(bus, kRemoteDesktop, session->sessionPath_, kRemoteDesktopSession,
                                  "CapsLockState", why)) {
        if (g_variant_is_of_type(caps, G_VARIANT_TYPE_BOOLEAN)) {
            session->capsLock_ = g_variant_get_boolean(caps) != FALSE;
        }
        g_variant_unref(caps);
    }
    return session;
}

RemoteSession::~RemoteSession() {
    for (unsigned id : subscriptions_) {
        bus_.unsubscribe(id);
    }
    if (!sessionPath_.empty()) stop();
}

bool RemoteSession::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::string RemoteSession::endReason() const {
    std::lock_guard lock(mutex_);
    return endReason_;
}

void RemoteSession::end(const std::string& reason) {
    std::map<int, std::function<void(const std::string&)>> listeners;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        endReason_ = reason;
        listeners.swap(listeners_);
    }
    for (auto& [id, listener] : listeners) {
        listener(reason);
    }
}

void RemoteSession::stop() {
    end(kSessionStopped);
    if (closedByMutter_.load() || stopSent_.exchange(true) || !bus_.open()) return;
    // Stopping the remote desktop session stops its screen cast too.
    bus_.send(kRemoteDesktop, sessionPath_, kRemoteDesktopSession, "Stop", nullptr);
}

void RemoteSession::closedByMutter(const std::string& reason) {
    closedByMutter_ = true;
    end(reason);
}

int RemoteSession::addListener(std::function<void(const std::string&)> listener) {
    std::unique_lock lock(mutex_);
    if (ended_) {
        const std::string reason = endReason_;
        lock.unlock();
        listener(reason);
        return 0;
    }
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void RemoteSession::removeListener(int id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void RemoteSession::notify(const char* method, GVariant* parameters) {
    bus_.send(kRemoteDesktop, sessionPath_, kRemoteDesktopSession, method, parameters);
}

// ---- MutterDesktop ----

std::shared_ptr<MutterDesktop> MutterDesktop::open(const MutterAddress& address,
                                                   std::string& error) {
    std::shared_ptr<MutterDesktop> desktop(new MutterDesktop());
    desktop->address_ = address;
    desktop->bus_ = MutterBus::open(address.busAddress, kBusDeadline, error);
    if (!desktop->bus_) return nullptr;
    MutterDesktop* self = desktop.get();

    // Mutter offers its services together; its remote desktop is the one this backend needs.
    struct FirstAnswer {
        std::mutex mutex;
        std::condition_variable answered;
        bool known = false;
    };
    auto first = std::make_shared<FirstAnswer>();
    desktop->bus_->watchName(kRemoteDesktop, [self, first](bool owned) {
        self->mutterOwned_ = owned;
        if (!owned) {
            std::shared_ptr<RemoteSession> session;
            {
                std::lock_guard lock(self->mutex_);
                session = self->session_;
            }
            if (session) session->closedByMutter(kMutterGone);
        }
        std::lock_guard lock(first->mutex);
        first->known = true;
        first->answered.notify_all();
    });
    {
        std::unique_lock lock(first->mutex);
        first->answered.wait_for(lock, kBusDeadline, [&] { return first->known; });
    }
    if (!desktop->mutterOwned_) {
        error = QT_TRANSLATE_NOOP(
            "Deskling",
            "GNOME's remote desktop service (org.gnome.Mutter.RemoteDesktop) is not running.");
        return nullptr;
    }
    desktop->bus_->subscribe(kDisplayConfig, kDisplayConfig, "MonitorsChanged", kDisplayConfigPath,
                             [self](GVariant*) { self->readMonitors(); });
    desktop->readMonitors();
    if (!desktop->monitors()) {
        error = QT_TRANSLATE_NOOP("Deskling", "GNOME's display configuration could not be read.");
        return nullptr;
    }
    return desktop;
}

MutterDesktop::~MutterDesktop() {
    if (background_.joinable()) background_.join();
    {
        std::lock_guard lock(mutex_);
        session_.reset();
    }
    bus_.reset();
}

void MutterDesktop::readMonitors() {
    std::string error;
    GVariant* reply = bus_->call(kDisplayConfig, kDisplayConfigPath, kDisplayConfig,
                                 "GetCurrentState", nullptr, nullptr, kCallTimeoutMs, error);
    auto monitors = parseCurrentState(reply, error);
    if (reply != nullptr) g_variant_unref(reply);
    std::shared_ptr<RemoteSession> orphaned;
    {
        std::lock_guard lock(mutex_);
        monitors_ = std::move(monitors);
        if (session_ && monitors_ && !findMonitor(*monitors_, session_->monitor().displayID)) {
            orphaned = session_;
        }
    }
    // Mutter closes a recording whose monitor went away; this says why.
    if (orphaned) orphaned->end(kDisplayGone);
}

std::optional<std::vector<MutterMonitor>> MutterDesktop::monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
}

bool MutterDesktop::answering() const { return bus_->open() && mutterOwned_.load(); }

bool MutterDesktop::grantsSessions() const {
    std::lock_guard lock(mutex_);
    return answering() && !refused_;
}

AccessProblem MutterDesktop::problem() const {
    if (!bus_->open()) return {AccessText::sessionBusClosed, false};
    if (!mutterOwned_.load()) return {AccessText::gnomeNotAnswering, true};
    std::lock_guard lock(mutex_);
    if (refused_) return {AccessText::gnomeRefused, true};
    return {};
}

void MutterDesktop::forgetRefusal() {
    std::lock_guard lock(mutex_);
    refused_ = false;
}

std::shared_ptr<RemoteSession> MutterDesktop::currentSession() const {
    std::lock_guard lock(mutex_);
    return session_ && !session_->ended() ? session_ : nullptr;
}

std::shared_ptr<RemoteSession> MutterDesktop::sessionFor(DisplayID displayID, bool embeddedCursor,
                                                         std::string& error) {
    std::lock_guard making(sessionMaking_);
    if (!answering()) {
        error = QT_TRANSLATE_NOOP("Deskling", "GNOME's remote desktop service is not running.");
        return nullptr;
    }
    auto all = monitors();
    auto monitor = all ? findMonitor(*all, displayID) : std::nullopt;
    if (!monitor) {
        error = QT_TRANSLATE_NOOP("Deskling", "The display to capture is not available.");
        return nullptr;
    }
    std::shared_ptr<RemoteSession> old;
    {
        std::lock_guard lock(mutex_);
        if (session_ && !session_->ended() && session_->monitor() == *monitor &&
            session_->embeddedCursor() == embeddedCursor) {
            return session_;
        }
        old = std::move(session_);
    }
    // Mutter links one screen cast to a remote desktop session: another display or cursor
    // mode needs a session of its own.
    if (old) {
        old->end(kSessionReplaced);
        old->stop();
        old.reset();
    }
    auto made = RemoteSession::create(*bus_, *monitor, embeddedCursor, error);
    std::lock_guard lock(mutex_);
    session_ = made;
    // A refusal from a Mutter that still answers is GNOME's no, shown until asked again.
    refused_ = !made && answering();
    return made;
}

void MutterDesktop::streamStarted() {
    std::lock_guard lock(mutex_);
    ++runningStreams_;
}

void MutterDesktop::streamStopped() {
    std::shared_ptr<RemoteSession> idle;
    {
        std::lock_guard lock(mutex_);
        if (runningStreams_ > 0 && --runningStreams_ == 0) idle = std::move(session_);
    }
    if (idle) idle->stop();
}

void MutterDesktop::ensureSessionInBackground() {
    if (currentSession() || !answering() || backgroundAttempt_.exchange(true)) {
        return;
    }
    if (background_.joinable()) background_.join();
    background_ = std::thread([this] {
        auto all = monitors();
        auto main = all ? mainMonitor(*all) : std::nullopt;
        if (!main && all && !all->empty()) main = all->front();
        if (main) {
            std::string error;
            sessionFor(main->displayID, true, error);
        }
        backgroundAttempt_ = false;
    });
}

}  // namespace deskling::platform::mutter
