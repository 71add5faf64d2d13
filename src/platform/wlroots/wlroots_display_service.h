#pragma once

#include "platform/displays.h"
#include "platform/main_queue.h"
#include "platform/wlroots/wayland_session.h"

#include <memory>
#include <string>

namespace deskling::platform::wlroots {

// Displays are the compositor's outputs: names and logical rectangles from
// xdg-output, pixel sizes from the output's mode. A DisplayID is the output's
// registry name, which stays the same while the output exists. wlroots has no
// primary output, so the main display is the one at (0, 0). Keeps one
// connection for the main thread and opens it again after the compositor went
// away; every wait on the compositor is bounded.
class WlrootsDisplayService final : public DisplayService {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now). The main queue must
    // outlive this object.
    WlrootsDisplayService(MainQueue& mainQueue, std::string displayName = {});
    ~WlrootsDisplayService() override;

    void getShareableContent(ContentHandler handler) override;
    std::optional<DisplayID> mainDisplayID() override;
    std::optional<DisplayBounds> displayBounds(DisplayID display) override;
    // Looks only at what the connection already has; without a working one it
    // tries one connection with a short wait.
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    AccessProblem screenCaptureProblem() override;

    // How long the recording check waits for a compositor it connects to anew.
    static constexpr int kPreflightConnectTimeoutMs = 250;

private:
    // A working session with fresh output information, or null and `error`.
    WaylandSession* refreshed(std::string& error);

    MainQueue& mainQueue_;
    std::string displayName_;
    std::unique_ptr<WaylandSession> session_;
    std::string openError_;  // why the last connection attempt failed
    bool lost_ = false;      // the compositor went away since the screen was last reachable
};

}  // namespace deskling::platform::wlroots
