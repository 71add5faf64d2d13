#include "capture/screen_capture.h"

#include "platform/serial_queue.h"

#include <future>
#include <utility>

#include "platform/translatable.h"

namespace deskling {

std::shared_ptr<ScreenCapture> ScreenCapture::create(platform::MainQueue& mainQueue,
                                                     platform::ScreenCaptureService& service) {
    return std::shared_ptr<ScreenCapture>(new ScreenCapture(mainQueue, service));
}

ScreenCapture::ScreenCapture(platform::MainQueue& mainQueue,
                             platform::ScreenCaptureService& service)
    : mainQueue_(mainQueue),
      service_(service),
      queue_(std::make_shared<platform::SerialQueue>(kQueueLabel)) {}

ScreenCapture::~ScreenCapture() = default;

platform::StreamConfiguration ScreenCapture::configuration(const platform::Display& display) {
    platform::StreamConfiguration configuration;
    const FrameSize size = outputSize(display.width, display.height);
    configuration.width = size.width;
    configuration.height = size.height;
    configuration.minimumFrameInterval = {1, kFramesPerSecond};
    configuration.queueDepth = kQueueDepth;
    // The planes the JPEG codes: a third of BGRA's memory, and nothing to convert at encoding.
    configuration.pixelFormat = platform::PixelFormat::ycbcr420;
    configuration.showsCursor = true;
    configuration.capturesAudio = false;
    return configuration;
}

void ScreenCapture::start(const platform::Display& display, StartCompletion completion) {
    const platform::ContentFilter filter{display, {}};
    std::shared_ptr<platform::ScreenStream> stream =
        service_.makeStream(filter, configuration(display), weak_from_this());
    if (!stream) {
        mainQueue_.post([completion = std::move(completion)] {
            completion(platform::CaptureError{
                QT_TRANSLATE_NOOP("Deskling", "The screen stream could not be created.")});
        });
        return;
    }
    if (auto failure =
            stream->addStreamOutput(weak_from_this(), platform::StreamOutputType::screen, queue_)) {
        mainQueue_.post([completion = std::move(completion), failure = std::move(*failure)] {
            completion(failure);
        });
        return;
    }
    {
        std::lock_guard lock(streamMutex_);
        stream_ = stream;
    }
    // The completion may come on any thread; the outcome is applied on the main queue.
    stream->startCapture(
        [&mainQueue = mainQueue_, weak = weak_from_this(), started = stream.get(),
         completion = std::move(completion)](std::optional<platform::CaptureError> error) mutable {
            mainQueue.post([weak, started, completion = std::move(completion),
                            error = std::move(error)]() mutable {
                if (error) {
                    if (auto self = weak.lock()) {
                        std::lock_guard lock(self->streamMutex_);
                        if (self->stream_.get() == started) {
                            self->stream_.reset();
                        }
                    }
                }
                completion(std::move(error));
            });
        });
}

void ScreenCapture::stop(std::function<void()> completion) {
    std::shared_ptr<platform::ScreenStream> stream;
    {
        std::lock_guard lock(streamMutex_);
        stream = std::move(stream_);
        stream_.reset();
    }
    if (!stream) {
        if (completion) {
            completion();
        }
        return;
    }
    // Errors while stopping are ignored: the capture counts as stopped.
    stream->stopCapture([queue = queue_, completion = std::move(completion)](
                            std::optional<platform::CaptureError>) {
        // Frames the stream handed over before it stopped may still be encoding
        // on the queue, and such a task keeps the capture alive. Let them finish:
        // a capture that is stopped and then released is gone at once, and
        // nothing of it reaches the main queue afterwards.
        if (!queue->isCurrent()) {
            auto drained = std::make_shared<std::promise<void>>();
            std::future<void> done = drained->get_future();
            queue->async([drained] { drained->set_value(); });
            done.wait();
        }
        if (completion) {
            completion();
        }
    });
}

bool ScreenCapture::hasStream() const {
    std::lock_guard lock(streamMutex_);
    return stream_ != nullptr;
}

void ScreenCapture::didOutputSampleBuffer(const platform::SampleBuffer& sampleBuffer,
                                          platform::StreamOutputType type) {
    if (type != platform::StreamOutputType::screen || !sampleBuffer.valid) {
        return;
    }
    // Idle, blank, suspended, started and stopping frames carry nothing new.
    if (!sampleBuffer.status || *sampleBuffer.status != platform::FrameStatus::complete) {
        return;
    }
    // Damage of frames the encoder never took adds up, so the next frame is
    // compared wherever it may differ from the frame encoded last.
    carryDamage(sampleBuffer.dirtyRects);
    const platform::PixelBuffer* pixels = sampleBuffer.imageBuffer.get();
    if (pixels == nullptr || (pixels->format != platform::PixelFormat::bgra &&
                              pixels->format != platform::PixelFormat::ycbcr420)) {
        return;
    }
    auto jpeg = encoder_.encodeFile(*pixels, carriedWhole_ ? nullptr : &carried_);
    if (jpeg) {  // the encoder took it: a frame too large to send is still its reference
        carried_.clear();
        carriedWhole_ = false;
    }
    if (!jpeg || jpeg->size() > kMaximumFrameBytes) {
        return;
    }
    mainQueue_.post([weak = weak_from_this(), jpeg = std::move(*jpeg)]() mutable {
        auto self = weak.lock();
        if (self && self->onFrame) {
            // The owner may clear or replace the handler from inside it.
            auto handler = self->onFrame;
            handler(std::move(jpeg));
        }
    });
}

void ScreenCapture::carryDamage(const std::optional<std::vector<platform::DirtyRect>>& rects) {
    if (!rects || carried_.size() + rects->size() > kMaximumCarriedRects) {
        carriedWhole_ = true;
        carried_.clear();
    } else if (!carriedWhole_) {
        carried_.insert(carried_.end(), rects->begin(), rects->end());
    }
}

void ScreenCapture::didStopWithError(const platform::CaptureError& error) {
    mainQueue_.post([weak = weak_from_this(), description = error.description] {
        auto self = weak.lock();
        if (self && self->onError) {
            // Teardown inside the handler (closing the peer stops the
            // capture) clears it while it runs.
            auto handler = self->onError;
            handler(description);
        }
    });
}

}  // namespace deskling
