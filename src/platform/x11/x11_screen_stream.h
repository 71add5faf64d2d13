#pragma once

#include "platform/screen_stream.h"
#include "platform/x11/stream_worker.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace deskling::platform::x11 {

// Screen streams of an X server, each with its own connection on a grabber thread.
class X11ScreenCaptureService final : public ScreenCaptureService {
public:
    // `displayName` empty: $DISPLAY. Shared memory can be turned off to use
    // plain GetImage, as with a server on another machine.
    explicit X11ScreenCaptureService(std::string displayName = {}, bool useSharedMemory = true);

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    StreamWorker::Options options_;
};

class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(StreamWorker::Options options, ContentFilter filter,
                    StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate);
    ~X11ScreenStream() override;

    std::optional<CaptureError> addStreamOutput(
        std::weak_ptr<StreamOutput> output, StreamOutputType type,
        std::shared_ptr<SerialQueue> sampleHandlerQueue) override;
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;

private:
    struct Control;
    void stopThread();

    const StreamWorker::Options options_;
    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;

    std::mutex mutex_;
    std::vector<RegisteredOutput> outputs_;
    bool started_ = false;
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

}  // namespace deskling::platform::x11
