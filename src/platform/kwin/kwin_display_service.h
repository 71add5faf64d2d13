#pragma once

#include "platform/displays.h"
#include "platform/kwin/kwin_connection.h"
#include "platform/main_queue.h"

#include <memory>
#include <string>

namespace deskling::platform::kwin {

// Displays are KWin's outputs, as on any Wayland compositor: logical
// rectangles from xdg-output, pixel sizes from the output's mode, the
// DisplayID the output's registry name, the main display the one at (0, 0).
// The screen may be recorded while KWin answers and offers its screen cast to
// this program; when it withholds it, the cause says which desktop file must
// list it. Keeps one connection for the main thread, made again after KWin
// went away; every wait is bounded.
class KWinDisplayService final : public DisplayService {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now). The main queue must outlive this.
    KWinDisplayService(MainQueue& mainQueue, std::string displayName = {});
    ~KWinDisplayService() override;

    void getShareableContent(ContentHandler handler) override;
    std::optional<DisplayID> mainDisplayID() override;
    std::optional<DisplayBounds> displayBounds(DisplayID display) override;
    // Looks only at what the connection has; without a working one it tries
    // one connection with a short wait.
    bool preflightScreenCaptureAccess() override;
    // Connects anew: KWin reads the desktop files again for a new connection.
    bool requestScreenCaptureAccess() override;
    AccessProblem screenCaptureProblem() override;

    static constexpr int kPreflightConnectTimeoutMs = 250;

private:
    KWinConnection* refreshed(std::string& error);
    // The connection's outputs, or null with `error` saying why there is none.
    const wlroots::WaylandSession* session(std::string& error);

    MainQueue& mainQueue_;
    std::string displayName_;
    std::unique_ptr<KWinConnection> connection_;
    std::string openError_;
    bool lost_ = false;
};

}  // namespace deskling::platform::kwin
