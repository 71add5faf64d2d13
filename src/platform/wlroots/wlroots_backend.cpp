#include "platform/wlroots/wlroots_backend.h"

#include "platform/wlroots/wayland_session.h"
#include "platform/wlroots/wlroots_display_service.h"
#include "platform/wlroots/wlroots_input_events.h"
#include "platform/wlroots/wlroots_screen_stream.h"

#include <memory>

namespace deskling::platform::wlroots {

std::optional<DesktopBackend> makeWlrootsBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                 std::string& error,
                                                 const std::string& displayName) {
    const std::string name = displayOrEnvironment(displayName);
    {
        auto probe = WaylandSession::open(name, error);
        if (!probe) {
            return std::nullopt;
        }
        error = probe->missingForSharing();
        if (!error.empty()) {
            return std::nullopt;
        }
    }
    DesktopBackend backend;
    backend.name = "wlroots";
    backend.displays = std::make_unique<WlrootsDisplayService>(mainQueue, name);
    backend.screenCapture = std::make_unique<WlrootsScreenCaptureService>(name);
    backend.input = std::make_unique<WlrootsInputEvents>(name, commandKey);
    return backend;
}

bool offersWlrootsCapture(const std::string& displayName, int timeoutMs) {
    std::string error;
    auto session = WaylandSession::open(displayOrEnvironment(displayName), error, timeoutMs);
    return session && session->screencopy() != nullptr;
}

}  // namespace deskling::platform::wlroots
