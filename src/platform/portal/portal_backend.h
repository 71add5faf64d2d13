#pragma once

#include "platform/desktop_backend.h"
#include "platform/input_preferences.h"
#include "platform/main_queue.h"
#include "platform/portal/portal_session.h"

#include <chrono>
#include <optional>
#include <string>

namespace deskling::platform::portal {

// Any desktop through the desktop portal: a RemoteDesktop session with a linked ScreenCast of
// one monitor, made when sharing starts (the portal's dialog, unless a kept permission answers
// it) and closed when it stops. The one display is that monitor's stream, in its pixels; frames
// through PipeWire, input through the portal's Notify calls. Nothing when the portal offers no
// RemoteDesktop, with one sentence in `error` saying so.
std::optional<DesktopBackend> makePortalBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                std::string& error,
                                                const PortalAddress& address = {});

// Whether a running org.freedesktop.portal.Desktop on the session bus (or on `busAddress`)
// offers RemoteDesktop, asked within `deadline`. The portal is not started for the question:
// desktops that rely on it start it at login, and starting it elsewhere starts its document
// portal too, which mounts a folder in the home.
bool portalRemoteDesktopAvailable(std::chrono::milliseconds deadline = std::chrono::seconds(5),
                                  const std::string& busAddress = {});

}  // namespace deskling::platform::portal
