#include "platform/x11/x11_display_service.h"

#include "platform/x11/x11_monitors.h"
#include "platform/x11/xcb_connection.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <utility>

namespace deskling::platform::x11 {

X11DisplayService::X11DisplayService(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue), displayName_(std::move(displayName)) {}

X11DisplayService::~X11DisplayService() = default;

XcbConnection* X11DisplayService::connection(std::string& error) {
    if (connection_ && connection_->broken()) {
        connection_.reset();
    }
    if (!connection_) {
        auto opened = XcbConnection::open(displayName_, error);
        if (!opened) {
            return nullptr;
        }
        error = prepareMonitorQueries(*opened);
        if (!error.empty()) {
            return nullptr;
        }
        connection_ = std::move(opened);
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
        error = "The X server did not list its displays.";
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
    std::string error;
    auto monitors = monitorList(error);
    auto m = monitors ? findMonitor(*monitors, display) : std::nullopt;
    if (!m) {
        return std::nullopt;
    }
    return DisplayBounds{double(m->x), double(m->y), double(m->width), double(m->height)};
}

bool X11DisplayService::preflightScreenCaptureAccess() {
    // Polled every second: ask the connection that is already open.
    std::string error;
    if (!monitorList(error)) {
        return false;
    }
    return missingCaptureExtension(*connection_).empty();
}

bool X11DisplayService::requestScreenCaptureAccess() {
    // X11 has no prompt: the answer is what the server offers.
    return preflightScreenCaptureAccess();
}

std::string missingCaptureExtension(const XcbConnection& connection) {
    if (!connection.hasExtension(&xcb_damage_id)) {
        return "The X server does not offer DAMAGE, which screen sharing needs.";
    }
    if (!connection.hasExtension(&xcb_xfixes_id)) {
        return "The X server does not offer XFIXES, which screen sharing needs.";
    }
    return {};
}

}  // namespace deskling::platform::x11
