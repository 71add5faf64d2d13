#include "platform/x11/x11_display_service.h"

#include "platform/x11/x11_monitors.h"
#include "platform/x11/xcb_connection.h"

#include <pthread.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::x11 {
namespace {

// Opens a connection that can list monitors. The capture extensions are asked along with
// RandR's version, so their answers are cached by the time the recording check looks.
std::unique_ptr<XcbConnection> openForMonitors(const std::string& displayName, std::string& error) {
    auto opened = XcbConnection::open(displayName, error);
    if (!opened) {
        return nullptr;
    }
    xcb_prefetch_extension_data(opened->get(), &xcb_damage_id);
    xcb_prefetch_extension_data(opened->get(), &xcb_xfixes_id);
    error = prepareMonitorQueries(*opened);
    if (!error.empty()) {
        return nullptr;
    }
    // Told of every monitor change, display bounds are listed again only then.
    xcb_randr_select_input(opened->get(), opened->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(opened->get());
    return opened;
}

// Takes in what the server has sent, without waiting; false once the connection is gone.
// `changed` is set when RandR reports that the monitors changed (every client also gets
// keyboard mapping notices, which change nothing here).
bool stillConnected(const XcbConnection& connection, bool& changed) {
    const std::uint8_t randr = connection.firstEvent(&xcb_randr_id);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
        const std::uint8_t type = event->response_type & 0x7f;
        changed = changed || type == randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                  type == randr + XCB_RANDR_NOTIFY;
        std::free(event);
    }
    return !connection.broken();
}

}  // namespace

// What a reconnect worker may reach of the service: nothing once it is destroyed.
struct X11DisplayService::WorkerLink {
    std::mutex mutex;
    X11DisplayService* service = nullptr;
    // The outcome of the first attempt, for the constructor's bounded wait.
    std::condition_variable attempted;
    bool firstAttemptDone = false;
    std::shared_ptr<XcbConnection> firstConnection;
};

X11DisplayService::X11DisplayService(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue),
      displayName_(std::move(displayName)),
      workerLink_(std::make_shared<WorkerLink>()) {
    workerLink_->service = this;
    // The first answers (the permission read when the host is made, its first start) should
    // see a reachable server as reachable: wait a moment for the first attempt, never longer.
    startReconnect();
    std::unique_lock lock(workerLink_->mutex);
    if (workerLink_->attempted.wait_for(lock, initialConnectWait,
                                        [&] { return workerLink_->firstAttemptDone; })) {
        connection_ = std::move(workerLink_->firstConnection);
    }
}

X11DisplayService::~X11DisplayService() {
    std::lock_guard lock(workerLink_->mutex);
    workerLink_->service = nullptr;
}

XcbConnection* X11DisplayService::connection(std::string& error) {
    if (connection_ && connection_->broken()) {
        connection_.reset();
    }
    if (!connection_) {
        connection_ = openForMonitors(displayName_, error);
    }
    return connection_.get();
}

void X11DisplayService::getShareableContent(ContentHandler handler) {
    ShareableContent content;
    std::string error;
    auto monitors = monitorList(error);
    if (monitors) {
        std::vector<Display> displays;
        for (const X11Monitor& m : *monitors) {
            displays.push_back({m.name, m.width, m.height});
        }
        content = std::move(displays);
    } else {
        content = CaptureError{error};
    }
    mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
        handler(std::move(content));
    });
}

std::optional<std::vector<X11Monitor>> X11DisplayService::monitorList(std::string& error) {
    // A connection that broke since the last call is only noticed by using it:
    // then connect once more, in case the server is back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        XcbConnection* c = connection(error);
        if (c == nullptr) {
            return std::nullopt;
        }
        if (auto monitors = queryMonitors(*c)) {
            return monitors;
        }
        if (!c->broken()) {
            break;
        }
    }
    if (error.empty()) {
        error = QT_TRANSLATE_NOOP("Deskling", "The X server did not list its displays.");
    }
    return std::nullopt;
}

std::optional<DisplayID> X11DisplayService::mainDisplayID() {
    std::string error;
    auto monitors = monitorList(error);
    auto main = monitors ? mainMonitor(*monitors) : std::nullopt;
    return main ? std::optional<DisplayID>(main->name) : std::nullopt;
}

std::optional<DisplayBounds> X11DisplayService::displayBounds(DisplayID display) {
    // Asked for every input message: a listing waits on the server, so the last one is
    // used until the server says the monitors changed (a stalled server then holds up
    // nothing here).
    if (!connection_ || boundsListedOn_.lock() != connection_ ||
        !stillConnected(*connection_, monitorsChanged_) || monitorsChanged_) {
        std::string error;
        boundsMonitors_ = monitorList(error);
        boundsListedOn_ = boundsMonitors_ ? connection_ : nullptr;
        monitorsChanged_ = false;
    }
    const auto& monitors = boundsMonitors_;
    auto m = monitors ? findMonitor(*monitors, display) : std::nullopt;
    if (!m) {
        return std::nullopt;
    }
    return DisplayBounds{double(m->x), double(m->y), double(m->width), double(m->height)};
}

bool X11DisplayService::preflightScreenCaptureAccess() {
    // Polled every second on the main thread: never a round trip, never a connect here.
    if (connection_ && stillConnected(*connection_, monitorsChanged_)) {
        return missingCaptureExtension(*connection_).empty();
    }
    connection_.reset();
    startReconnect();
    return false;
}

void X11DisplayService::startReconnect() {
    if (reconnecting_) {
        return;
    }
    auto work = [link = workerLink_, queue = &mainQueue_, displayName = displayName_] {
        std::string error;
        std::shared_ptr<XcbConnection> opened = openForMonitors(displayName, error);
        if (opened) {
            missingCaptureExtension(*opened);  // the answers are cached for the main thread
        }
        // Posting under the lock: the service, and the main queue that outlives it, stay
        // in place until the task is queued. The worker keeps no reference after that.
        std::lock_guard lock(link->mutex);
        if (!link->firstAttemptDone) {
            link->firstAttemptDone = true;
            link->firstConnection = opened;
            link->attempted.notify_all();
        }
        if (link->service == nullptr) {
            return;
        }
        queue->post([link, opened = std::move(opened)]() mutable {
            // On the main thread, like the destructor: the service cannot vanish meanwhile.
            X11DisplayService* service = nullptr;
            {
                std::lock_guard lock(link->mutex);
                service = link->service;
            }
            if (service != nullptr) {
                service->reconnected(std::move(opened));
            }
        });
    };
    try {
        std::thread worker(std::move(work));
        pthread_setname_np(worker.native_handle(), reconnectThreadName);
        worker.detach();
        reconnecting_ = true;
    } catch (const std::system_error&) {
        // No thread to spare: the next check tries again.
    }
}

void X11DisplayService::reconnected(std::shared_ptr<XcbConnection> opened) {
    reconnecting_ = false;
    // A listing may have connected on the spot meanwhile; keep whichever works.
    if (opened && (!connection_ || connection_->broken())) {
        connection_ = std::move(opened);
    }
}

bool X11DisplayService::requestScreenCaptureAccess() {
    // X11 has no prompt: the answer is what the server offers.
    return preflightScreenCaptureAccess();
}

AccessProblem X11DisplayService::screenCaptureProblem() {
    // As the last preflight left it: a lost connection is being opened again, while a missing
    // extension stays missing until the server is another one.
    if (!connection_ || connection_->broken()) return {AccessText::xServerUnreachable, true};
    return {missingCaptureExtension(*connection_), false};
}

std::string missingCaptureExtension(const XcbConnection& connection) {
    if (!connection.hasExtension(&xcb_damage_id)) {
        return QT_TRANSLATE_NOOP("Deskling",
                                 "The X server does not offer DAMAGE, which screen sharing needs.");
    }
    if (!connection.hasExtension(&xcb_xfixes_id)) {
        return QT_TRANSLATE_NOOP("Deskling",
                                 "The X server does not offer XFIXES, which screen sharing needs.");
    }
    return {};
}

}  // namespace deskling::platform::x11
