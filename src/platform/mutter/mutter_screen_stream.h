#pragma once

#include "platform/mutter/mutter_session.h"
#include "platform/screen_stream.h"

#include <memory>

namespace deskling::platform::mutter {

// Screen streams of Mutter's screen casts: each takes the desktop's session
// for its display (with the cursor drawn in by Mutter when it is shown) and
// reads the session's PipeWire node on a thread of its own. Starting waits
// for Mutter to set up the session's recording (each step within a
// deadline), as the X11 stream waits for its connection.
class MutterScreenCaptureService final : public ScreenCaptureService {
public:
    explicit MutterScreenCaptureService(std::shared_ptr<MutterDesktop> desktop);

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    std::shared_ptr<MutterDesktop> desktop_;
};

}  // namespace deskling::platform::mutter
