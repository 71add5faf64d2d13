#pragma once

#include "capture/output_size.h"
#include "capture/tiled_jpeg_encoder.h"
#include "platform/main_queue.h"
#include "platform/screen_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace deskling {

// Captures one display and turns every complete frame into a JPEG image of at
// most 1440 x 1000 pixels, encoded on the capture queue and handed to the
// owner on the main thread. One capture per connected device; start it once.
class ScreenCapture final : public platform::StreamOutput,
                            public platform::StreamDelegate,
                            public std::enable_shared_from_this<ScreenCapture> {
public:
    using FrameHandler = std::function<void(JpegFile)>;
    using ErrorHandler = std::function<void(const std::string&)>;
    using StartCompletion = std::function<void(std::optional<platform::CaptureError>)>;

    static constexpr const char* kQueueLabel = "Ferrowick.capture";
    static constexpr int kFramesPerSecond = 15;
    static constexpr int kQueueDepth = 3;
    // The largest frame packet payload the device accepts.
    static constexpr std::size_t kMaximumFrameBytes = 4'194'304;

    // The main queue and the service must outlive the capture.
    static std::shared_ptr<ScreenCapture> create(platform::MainQueue& mainQueue,
                                                 platform::ScreenCaptureService& service);
    ~ScreenCapture() override;

    // Starts streaming `display`. The completion runs later on the main queue,
    // with the platform's error if the stream could not be set up or started;
    // the capture then has no stream. Call on the main thread.
    void start(const platform::Display& display, StartCompletion completion);

    // Stops the stream, if any; never fails, harmless when not running or
    // repeated. The completion runs once the stream has stopped and the
    // frames it handed over have been encoded (and posted), on the calling
    // thread or the stream's. Any thread.
    void stop(std::function<void()> completion = {});

    [[nodiscard]] bool hasStream() const;

    // Set, replaced or cleared by the owner on the main thread at any time,
    // also from inside the handler while it runs.
    FrameHandler onFrame;
    ErrorHandler onError;

    // The stream configuration for a display, set in this order: size,
    // minimum frame interval, queue depth, pixel format, cursor, audio.
    static platform::StreamConfiguration configuration(const platform::Display& display);

    // Stream callbacks: samples on the capture queue, the failure on any thread.
    void didOutputSampleBuffer(const platform::SampleBuffer& sampleBuffer,
                               platform::StreamOutputType type) override;
    void didStopWithError(const platform::CaptureError& error) override;

private:
    ScreenCapture(platform::MainQueue& mainQueue, platform::ScreenCaptureService& service);

    platform::MainQueue& mainQueue_;
    platform::ScreenCaptureService& service_;
    std::shared_ptr<platform::SerialQueue> queue_;
    void carryDamage(const std::optional<std::vector<platform::DirtyRect>>& rects);
    static constexpr std::size_t kMaximumCarriedRects = 256;  // beyond: the whole frame

    TiledJpegEncoder encoder_;                  // used only on queue_ after construction, as are:
    std::vector<platform::DirtyRect> carried_;  // changed since the frame encoded last
    bool carriedWhole_ = true;                  // ... or anything may have
    mutable std::mutex streamMutex_;            // stop() may come from a task off the main thread
    std::shared_ptr<platform::ScreenStream> stream_;
};

}  // namespace deskling
