#pragma once

#include "platform/screen_stream.h"

#include <memory>
#include <string>

namespace deskling::platform::kwin {

// Screen streams of KWin's outputs: each asks KWin, on a connection of its own,
// for a zkde_screencast stream of the output with the pointer as metadata
// (drawn in by the worker when the stream shows the cursor; KWin 5.27's
// embedded cursor can crash it), and reads the PipeWire node KWin announces
// with the shared PipeWire worker on the capture thread. Starting waits, within
// a deadline, for KWin to announce the node.
class KWinScreenCaptureService final : public ScreenCaptureService {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now); `pipewireRemote`
    // empty: PipeWire's default daemon, which is KWin's in a Plasma session.
    explicit KWinScreenCaptureService(std::string displayName = {},
                                      std::string pipewireRemote = {});

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    std::string displayName_;
    std::string pipewireRemote_;
};

}  // namespace deskling::platform::kwin
