#pragma once

#include "platform/screen_stream.h"

#include <memory>
#include <string>

namespace deskling::platform::wlroots {

// Screen streams of a wlroots compositor's outputs through wlr-screencopy,
// each on a capture thread with its own connection.
class WlrootsScreenCaptureService final : public ScreenCaptureService {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now).
    explicit WlrootsScreenCaptureService(std::string displayName = {});

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    std::string displayName_;
};

}  // namespace deskling::platform::wlroots
