#pragma once

#include "platform/desktop_backend.h"
#include "platform/input_preferences.h"
#include "platform/main_queue.h"

#include <optional>
#include <string>

namespace deskling::platform::wlroots {

// The displays, screen streams and input of a wlroots compositor (sway and
// relatives): wlr-screencopy for frames, wlr-virtual-pointer and
// virtual-keyboard for input, xdg-output for the layout. Connects to
// `displayName` (a socket name in $XDG_RUNTIME_DIR or an absolute path), or
// to $WAYLAND_DISPLAY when it is empty. Nullopt, with one sentence in `error`,
// when no compositor answers or it lacks an interface the backend needs (the
// sentence names them). The main queue must outlive the backend.
std::optional<DesktopBackend> makeWlrootsBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                 std::string& error,
                                                 const std::string& displayName = {});

// Whether the compositor at `displayName` ($WAYLAND_DISPLAY when empty)
// answers and offers wlr-screencopy: a cheap probe (one connection, two round
// trips of at most `timeoutMs` each) for choosing this backend.
bool offersWlrootsCapture(const std::string& displayName = {}, int timeoutMs = 1000);

}  // namespace deskling::platform::wlroots
