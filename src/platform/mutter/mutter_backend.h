#pragma once

#include "platform/desktop_backend.h"
#include "platform/input_preferences.h"
#include "platform/main_queue.h"
#include "platform/mutter/mutter_session.h"

#include <chrono>
#include <optional>
#include <string>

namespace deskling::platform::mutter {

// The desktop of a GNOME Wayland session, through Mutter's own D-Bus services:
// displays from DisplayConfig, frames from a ScreenCast linked to a
// RemoteDesktop session over PipeWire, input through that session. Nothing
// when Mutter's services are not on the session bus, with one sentence in
// `error` saying so.
std::optional<DesktopBackend> makeMutterBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                std::string& error);

// The same on the given bus and PipeWire daemon (tests run a Mutter of their own).
std::optional<DesktopBackend> makeMutterBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                const MutterAddress& address, std::string& error);

// Whether org.gnome.Mutter.RemoteDesktop has an owner on the session bus (or
// on `busAddress`), asked within `deadline`: cheap enough to choose a backend by.
bool mutterRemoteDesktopAvailable(std::chrono::milliseconds deadline = std::chrono::seconds(2),
                                  const std::string& busAddress = {});

}  // namespace deskling::platform::mutter
