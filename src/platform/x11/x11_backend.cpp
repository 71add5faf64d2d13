#include "platform/x11/x11_backend.h"

#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_input_events.h"
#include "platform/x11/x11_screen_stream.h"

namespace deskling::platform::x11 {

DesktopBackend makeX11Backend(MainQueue& mainQueue, const std::string& displayName,
                              CommandKey commandKey) {
    DesktopBackend backend;
    backend.name = "X11";
    backend.displays = std::make_unique<X11DisplayService>(mainQueue, displayName);
    // The streams hear of the host's own pointer moves straight from the input side.
    auto pointerNews = std::make_shared<PointerNews>();
    backend.screenCapture =
        std::make_unique<X11ScreenCaptureService>(displayName, true, pointerNews);
    backend.input = std::make_unique<X11InputEvents>(displayName, commandKey, pointerNews);
    return backend;
}

}  // namespace deskling::platform::x11
