#pragma once

#include "platform/displays.h"
#include "platform/main_queue.h"
#include "platform/mutter/mutter_session.h"

#include <memory>

namespace deskling::platform::mutter {

// Displays are Mutter's monitors as DisplayConfig last reported them; bounds
// are in the desktop's logical coordinates. Nothing here waits on the bus.
// Screen recording is allowed while Mutter's remote desktop answers: GNOME
// asks nobody on this route (a portal with a consent dialog would answer here).
class MutterDisplayService final : public DisplayService {
public:
    MutterDisplayService(MainQueue& mainQueue, std::shared_ptr<MutterDesktop> desktop);

    void getShareableContent(ContentHandler handler) override;
    std::optional<DisplayID> mainDisplayID() override;
    std::optional<DisplayBounds> displayBounds(DisplayID display) override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    AccessProblem screenCaptureProblem() override;

private:
    MainQueue& mainQueue_;
    std::shared_ptr<MutterDesktop> desktop_;
};

}  // namespace deskling::platform::mutter
