#pragma once

#include "platform/frames/stream_outputs.h"
#include "platform/mutter/mutter_session.h"
#include "platform/screen_stream.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace deskling::platform::mutter {

class PipeWireWorker;

// Screen streams of Mutter's screen casts: each takes the desktop's session
// for its display (with the cursor drawn in by Mutter when it is shown) and
// reads the session's PipeWire node on a thread of its own.
class MutterScreenCaptureService final : public ScreenCaptureService {
public:
    explicit MutterScreenCaptureService(std::shared_ptr<MutterDesktop> desktop);

    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                             const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;

private:
    std::shared_ptr<MutterDesktop> desktop_;
};

class MutterScreenStream final : public ScreenStream {
public:
    MutterScreenStream(std::shared_ptr<MutterDesktop> desktop, ContentFilter filter,
                       StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate);
    ~MutterScreenStream() override;

    std::optional<CaptureError> addStreamOutput(
        std::weak_ptr<StreamOutput> output, StreamOutputType type,
        std::shared_ptr<SerialQueue> sampleHandlerQueue) override;
    // Waits for Mutter to set up the session's recording (each step within a
    // deadline), as the X11 stream waits for its connection.
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;

private:
    void stopThread();

    const std::shared_ptr<MutterDesktop> desktop_;
    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;

    std::mutex mutex_;
    std::vector<frames::RegisteredOutput> outputs_;
    bool started_ = false;
    std::shared_ptr<PipeWireWorker> worker_;
    std::thread thread_;
};

}  // namespace deskling::platform::mutter
