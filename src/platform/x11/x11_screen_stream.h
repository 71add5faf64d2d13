#pragma once

#include "platform/screen_stream.h"
#include "platform/x11/stream_worker.h"

#include <memory>
#include <string>

namespace deskling::platform::x11 {

// Screen streams of an X server, each with its own connection on a grabber thread.
class X11ScreenCaptureService final : public ScreenCaptureService {
public:
    // `displayName` empty: $DISPLAY. Shared memory can be turned off to use
    // plain GetImage, as with a server on another machine.
    // `pointerNews`: where the program's own input puts the pointer, drawn at once.
    explicit X11ScreenCaptureService(std::string displayName = {}, bool useSharedMemory = true,
                                     std::shared_ptr<PointerNews> pointerNews = nullptr);

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    StreamWorker::Options options_;
};

}  // namespace deskling::platform::x11
