#include "platform/portal/portal_backend.h"

#include "platform/desktop/cancel_after.h"
#include "platform/frames/frame_composer.h"
#include "platform/frames/threaded_screen_stream.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/keys/mac_keycode_table.h"
#include "platform/mutter/pipewire_worker.h"

#include <gio/gio.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::portal {
namespace {

// The one display: the portal's stream, whichever monitor the person picked.
constexpr DisplayID kStreamDisplay = 1;

constexpr std::uint32_t kLeftButton = 0x110;  // evdev (linux/input-event-codes.h)
constexpr std::uint32_t kRightButton = 0x111;
constexpr std::uint32_t kVerticalAxis = 0;
constexpr std::uint32_t kHorizontalAxis = 1;

const char* const kPortalNotAnswering =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal stopped answering.");
// Said before the portal's dialog appears. "May": some backends ask nobody (KDE Plasma's, for
// programs outside a sandbox). Portals before RemoteDesktop version 2 (Debian 12's) cannot keep
// the permission, so theirs comes at every start.
const char* const kDialogAhead = QT_TRANSLATE_NOOP(
    "Deskling",
    "Your desktop may now ask whether Deskling Host can share this screen and control the "
    "pointer and keys. If it does, choose the screen and allow it; your desktop remembers the "
    "choice.");
const char* const kDialogAheadEveryStart = QT_TRANSLATE_NOOP(
    "Deskling",
    "Your desktop may now ask whether Deskling Host can share this screen and control the "
    "pointer and keys. If it does, choose the screen and allow it. This desktop cannot remember "
    "the choice, so it asks at every start.");

// The session's stream as the PipeWire worker reads it.
class SessionNode final : public mutter::CastNode {
public:
    explicit SessionNode(std::shared_ptr<PortalSession> session) : session_(std::move(session)) {}
    std::uint32_t nodeID() const override { return session_->nodeID(); }
    int addListener(std::function<void(const std::string&)> listener) override {
        return session_->addListener(std::move(listener));
    }
    void removeListener(int id) override { session_->removeListener(id); }

private:
    std::shared_ptr<PortalSession> session_;
};

// Ends the portal's session when its stream stops, so that the desktop shows no sharing once
// nothing is shared; the next start asks anew.
class SessionRunner final : public frames::StreamRunner {
public:
    SessionRunner(std::shared_ptr<PortalDesktop> desktop,
                  std::shared_ptr<mutter::PipeWireWorker> worker)
        : desktop_(std::move(desktop)), worker_(std::move(worker)) {}
    ~SessionRunner() override {
        worker_.reset();
        desktop_->closeSession();
    }
    void run() override { worker_->run(); }
    void stop() override { worker_->stop(); }

private:
    std::shared_ptr<PortalDesktop> desktop_;
    std::shared_ptr<mutter::PipeWireWorker> worker_;
};

class PortalDisplayService final : public DisplayService {
public:
    PortalDisplayService(MainQueue& mainQueue, std::shared_ptr<PortalDesktop> desktop)
        : mainQueue_(mainQueue), desktop_(std::move(desktop)) {}
    ~PortalDisplayService() override {
        if (asking_.joinable()) asking_.join();
    }

    // Starts the portal's session, which may wait for its dialog: on a thread of its own.
    void getShareableContent(ContentHandler handler) override {
        if (asking_.joinable()) asking_.join();
        asking_ = std::thread([this, handler = std::move(handler)]() mutable {
            std::string error;
            ShareableContent content;
            if (auto session = desktop_->session(error)) {
                content =
                    std::vector<Display>{{kStreamDisplay, session->width(), session->height()}};
            } else {
                content = CaptureError{error};
            }
            mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
                handler(std::move(content));
            });
        });
    }
    std::string listingNotice() override {
        if (desktop_->currentSession()) return {};
        return desktop_->remoteDesktopVersion() >= 2 ? kDialogAhead : kDialogAheadEveryStart;
    }
    std::optional<DisplayID> mainDisplayID() override { return kStreamDisplay; }
    std::optional<DisplayBounds> displayBounds(DisplayID display) override {
        auto session = desktop_->currentSession();
        if (!session || display != kStreamDisplay) return std::nullopt;
        return DisplayBounds{0, 0, double(session->width()), double(session->height())};
    }
    // The portal asks in its dialog when sharing starts; until then nothing stands in the way.
    bool preflightScreenCaptureAccess() override { return desktop_->answering(); }
    bool requestScreenCaptureAccess() override { return desktop_->answering(); }
    AccessProblem screenCaptureProblem() override {
        return desktop_->answering() ? AccessProblem{} : AccessProblem{kPortalNotAnswering, false};
    }

private:
    MainQueue& mainQueue_;
    std::shared_ptr<PortalDesktop> desktop_;
    std::thread asking_;
};

class PortalScreenCaptureService final : public ScreenCaptureService {
public:
    explicit PortalScreenCaptureService(std::shared_ptr<PortalDesktop> desktop)
        : desktop_(std::move(desktop)) {}

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter&,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override {
        return std::make_shared<frames::ThreadedScreenStream>(
            [desktop = desktop_, configuration, delegate = std::move(delegate)](
                std::vector<frames::RegisteredOutput> outputs,
                std::string& error) -> std::shared_ptr<frames::StreamRunner> {
                error = frames::configurationProblem(configuration);
                if (!error.empty()) return nullptr;
                auto session = desktop->session(error);
                if (!session) return nullptr;
                mutter::PipeWireCast cast;
                cast.owner = desktop;
                cast.node = std::make_shared<SessionNode>(session);
                cast.pipewireRemote = desktop->address().pipewireRemote;
                cast.pipewireFd = session->pipewireFd();
                cast.desktop = "the desktop portal";
                cast.cursorMetadata = session->cursorMetadata() && configuration.showsCursor;
                auto worker = mutter::PipeWireWorker::open(std::move(cast), configuration,
                                                           std::move(outputs), delegate, error);
                if (!worker) {
                    desktop->closeSession();
                    return nullptr;
                }
                return std::make_shared<SessionRunner>(desktop, std::move(worker));
            });
    }

private:
    std::shared_ptr<PortalDesktop> desktop_;
};

// Input through the running session: absolute motion in the stream's pixels, evdev buttons and
// keys, wheel clicks. Without a session (sharing off) input goes nowhere: only starting to share
// may show the portal's dialog. Main thread only.
class PortalInputEvents final : public InjectingInputEvents {
public:
    PortalInputEvents(std::shared_ptr<PortalDesktop> desktop, CommandKey commandKey)
        : InjectingInputEvents(commandKey), desktop_(std::move(desktop)) {}
    ~PortalInputEvents() override {
        if (session_ && !session_->ended() && session_ == desktop_->currentSession()) {
            releaseEverything();
        }
    }

    bool preflightPostEventAccess() override { return desktop_->answering(); }
    bool requestPostEventAccess() override { return desktop_->answering(); }
    AccessProblem postEventProblem() override {
        return desktop_->answering() ? AccessProblem{} : AccessProblem{kPortalNotAnswering, false};
    }
    double doubleClickInterval() override { return 0.5; }

private:
    bool canPost() const override { return desktop_->answering(); }
    bool beginPost() override {
        auto session = desktop_->currentSession();
        if (!session) return false;
        if (session != session_) {
            session_ = std::move(session);
            forgetHeld();
        }
        return true;
    }
    std::uint32_t keyCode(std::uint16_t macKeyCode) const override {
        const MacKeyPosition* position = findMacKeyPosition(macKeyCode);
        return position != nullptr ? position->evdevCode : 0;
    }
    std::uint32_t buttonCode(MouseButton button) const override {
        return button == MouseButton::left ? kLeftButton : kRightButton;
    }
    void sendMotion(EventPoint location) override {
        const double x = std::clamp(location.x, 0.0, double(session_->width()) - 1.0 / 256);
        const double y = std::clamp(location.y, 0.0, double(session_->height()) - 1.0 / 256);
        notify("NotifyPointerMotionAbsolute", "(oa{sv}udd)", session_->nodeID(), x, y);
    }
    void sendButton(std::uint32_t code, bool press) override {
        notify("NotifyPointerButton", "(oa{sv}iu)", gint32(code), guint32(press ? 1 : 0));
    }
    void sendKey(std::uint32_t code, bool press) override {
        notify("NotifyKeyboardKeycode", "(oa{sv}iu)", gint32(code), guint32(press ? 1 : 0));
    }
    void sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) override {
        // The device's positive wheel scrolls up and left; the portal's positive steps go down
        // and right.
        if (verticalClicks != 0) {
            notify("NotifyPointerAxisDiscrete", "(oa{sv}ui)", kVerticalAxis,
                   gint32(-verticalClicks));
        }
        if (horizontalClicks != 0) {
            notify("NotifyPointerAxisDiscrete", "(oa{sv}ui)", kHorizontalAxis,
                   gint32(-horizontalClicks));
        }
    }
    // The portal does not tell the keyboard's lock state.
    bool capsLockOn() override { return false; }

    template <typename... Arguments>
    void notify(const char* method, const char* format, Arguments... arguments) {
        session_->notify(method,
                         g_variant_new(format, session_->handle().c_str(), nullptr, arguments...));
    }

    std::shared_ptr<PortalDesktop> desktop_;
    std::shared_ptr<PortalSession> session_;
};

}  // namespace

std::optional<DesktopBackend> makePortalBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                std::string& error, const PortalAddress& address) {
    std::string why;
    auto desktop = PortalDesktop::open(address, why);
    if (!desktop) {
        error = why;
        return std::nullopt;
    }
    DesktopBackend backend;
    backend.name = "Desktop portal";
    backend.displays = std::make_unique<PortalDisplayService>(mainQueue, desktop);
    backend.screenCapture = std::make_unique<PortalScreenCaptureService>(desktop);
    backend.input = std::make_unique<PortalInputEvents>(desktop, commandKey);
    return backend;
}

bool portalRemoteDesktopAvailable(std::chrono::milliseconds deadline,
                                  const std::string& busAddress) {
    GError* failure = nullptr;
    gchar* address = busAddress.empty()
                         ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure)
                         : g_strdup(busAddress.c_str());
    if (address == nullptr) {
        if (failure != nullptr) g_error_free(failure);
        return false;
    }
    // GDBus would wait for ever for a bus that accepts but does not greet.
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    {
        const CancelAfter watchdog(cancellable, deadline);
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, nullptr);
    }
    g_object_unref(cancellable);
    g_free(address);
    if (connection == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.RemoteDesktop", "version"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, int(deadline.count()), nullptr,
        nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return reply != nullptr;
}

}  // namespace deskling::platform::portal
