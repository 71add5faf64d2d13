#pragma once

#include "platform/frames/stream_outputs.h"
#include "platform/screen_stream.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

class WlrootsScreenStream final : public ScreenStream {
public:
    WlrootsScreenStream(std::string displayName, ContentFilter filter,
                        StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate);
    ~WlrootsScreenStream() override;

    std::optional<CaptureError> addStreamOutput(
        std::weak_ptr<StreamOutput> output, StreamOutputType type,
        std::shared_ptr<SerialQueue> sampleHandlerQueue) override;
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;

private:
    struct Control;
    void stopThread();

    const std::string displayName_;
    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;

    std::mutex mutex_;
    std::vector<frames::RegisteredOutput> outputs_;
    bool started_ = false;
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

}  // namespace deskling::platform::wlroots
