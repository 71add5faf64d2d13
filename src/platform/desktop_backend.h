#pragma once

#include "platform/displays.h"
#include "platform/input_events.h"
#include "platform/screen_stream.h"

#include <memory>
#include <string>

namespace deskling::platform {

// The services that depend on how the desktop is drawn, made together because
// on some desktops they share one session: the displays, their screen streams
// and input injection.
struct DesktopBackend {
    std::string name;  // for people: "X11", "GNOME (Mutter)", "wlroots"
    std::unique_ptr<DisplayService> displays;
    std::unique_ptr<ScreenCaptureService> screenCapture;
    std::unique_ptr<InputEvents> input;
};

}  // namespace deskling::platform
