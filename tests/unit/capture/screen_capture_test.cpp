#include "capture/screen_capture.h"

#include "manual_queue.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using platform::CaptureError;
using platform::FrameStatus;
using platform::SampleBuffer;
using platform::StreamOutputType;

// A stream that records what the capture asks of it and fails on request.
struct FakeStream final : platform::ScreenStream {
    std::optional<CaptureError> outputFailure;
    std::optional<CaptureError> startFailure;
    std::weak_ptr<platform::StreamOutput> output;
    std::shared_ptr<platform::SerialQueue> queue;
    int starts = 0;
    int stops = 0;

    std::optional<CaptureError> addStreamOutput(std::weak_ptr<platform::StreamOutput> o,
                                                StreamOutputType type,
                                                std::shared_ptr<platform::SerialQueue> q) override {
        EXPECT_EQ(type, StreamOutputType::screen);
        if (outputFailure) {
            return outputFailure;
        }
        output = std::move(o);
        queue = std::move(q);
        return std::nullopt;
    }
    void startCapture(Completion completion) override {
        ++starts;
        completion(startFailure);
    }
    void stopCapture(Completion completion) override {
        ++stops;
        completion(CaptureError{"ignored"});
    }
};

struct FakeService final : platform::ScreenCaptureService {
    std::shared_ptr<FakeStream> next = std::make_shared<FakeStream>();
    std::optional<platform::ContentFilter> filter;
    std::optional<platform::StreamConfiguration> configuration;
    std::weak_ptr<platform::StreamDelegate> delegate;

    std::shared_ptr<platform::ScreenStream> makeStream(
        const platform::ContentFilter& f, const platform::StreamConfiguration& c,
        std::weak_ptr<platform::StreamDelegate> d) override {
        filter = f;
        configuration = c;
        delegate = std::move(d);
        return next;
    }
};

const platform::Display kDisplay{77, 1920, 1080};

class ScreenCaptureTest : public ::testing::Test {
protected:
    testing::ManualQueue mainQueue;
    FakeService service;
    std::shared_ptr<ScreenCapture> capture = ScreenCapture::create(mainQueue, service);
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::string> errors;

    void SetUp() override {
        capture->onFrame = [this](JpegFile jpeg) {
            frames.push_back(jpeg.bytes());
        };
        capture->onError = [this](const std::string& text) { errors.push_back(text); };
    }

    // Starts and returns the outcome once the main queue has delivered it.
    std::optional<std::optional<CaptureError>> start() {
        std::optional<std::optional<CaptureError>> outcome;
        capture->start(kDisplay, [&](std::optional<CaptureError> e) { outcome = std::move(e); });
        EXPECT_FALSE(outcome.has_value()) << "the completion must come through the main queue";
        mainQueue.runUntilIdle();
        return outcome;
    }
};

// A 16 x 8 BGRA frame that the sample buffers carry.
struct Frame {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(16 * 8 * 4, 0x70);
    std::shared_ptr<platform::PixelBuffer> buffer = std::make_shared<platform::PixelBuffer>(
        platform::PixelBuffer{16, 8, 64, platform::PixelFormat::bgra, memory.data()});
};

TEST_F(ScreenCaptureTest, StartConfiguresTheStreamForTheDisplayAndRegistersTheCaptureQueue) {
    auto outcome = start();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(capture->hasStream());

    ASSERT_TRUE(service.configuration.has_value());
    const platform::StreamConfiguration& c = *service.configuration;
    EXPECT_EQ(c.width, 1440);
    EXPECT_EQ(c.height, 810);
    EXPECT_EQ(c.minimumFrameInterval.value, 1);
    EXPECT_EQ(c.minimumFrameInterval.timescale, 15);
    EXPECT_EQ(c.queueDepth, 3);
    EXPECT_EQ(static_cast<std::uint32_t>(c.pixelFormat), 0x66343230u);  // 'f420'
    EXPECT_TRUE(c.showsCursor);
    EXPECT_FALSE(c.capturesAudio);
    EXPECT_EQ(service.filter->display, kDisplay);
    EXPECT_TRUE(service.filter->excludedWindows.empty());
    EXPECT_EQ(service.delegate.lock(), capture);
    EXPECT_EQ(service.next->output.lock(), capture);
    ASSERT_TRUE(service.next->queue);
    EXPECT_EQ(service.next->queue->label(), "Ferrowick.capture");
    EXPECT_EQ(service.next->starts, 1);
}

TEST_F(ScreenCaptureTest, FailedStartLeavesNoStreamAndStopStaysHarmless) {
    for (bool failAtRegistration : {true, false}) {
        SCOPED_TRACE(failAtRegistration ? "registration fails" : "start fails");
        service.next = std::make_shared<FakeStream>();
        capture = ScreenCapture::create(mainQueue, service);
        if (failAtRegistration) {
            service.next->outputFailure = CaptureError{"no output"};
        } else {
            service.next->startFailure = CaptureError{"no start"};
        }
        auto outcome = start();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ((*outcome)->description, failAtRegistration ? "no output" : "no start");
        EXPECT_FALSE(capture->hasStream());
        EXPECT_EQ(service.next->starts, failAtRegistration ? 0 : 1);
        int stopped = 0;
        capture->stop([&] { ++stopped; });
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(service.next->stops, 0);
    }
}

TEST_F(ScreenCaptureTest, StopBeforeStartAndTwiceStopsTheStreamOnce) {
    int completions = 0;
    capture->stop([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    start();
    capture->stop([&] { ++completions; });
    capture->stop([&] { ++completions; });
    capture->stop();
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(service.next->stops, 1);
    EXPECT_FALSE(capture->hasStream());
}

TEST_F(ScreenCaptureTest, OnlyCompleteScreenFramesWithPixelsBecomeJpegFrames) {
    Frame frame;
    struct Case {
        const char* name;
        SampleBuffer sample;
        StreamOutputType type;
        bool delivered;
    };
    const Case cases[] = {
        {"complete", {true, FrameStatus::complete, frame.buffer}, StreamOutputType::screen, true},
        {"idle", {true, FrameStatus::idle, frame.buffer}, StreamOutputType::screen, false},
        {"blank", {true, FrameStatus::blank, frame.buffer}, StreamOutputType::screen, false},
        {"suspended",
         {true, FrameStatus::suspended, frame.buffer},
         StreamOutputType::screen,
         false},
        {"started", {true, FrameStatus::started, frame.buffer}, StreamOutputType::screen, false},
        {"stopping", {true, FrameStatus::stopping, frame.buffer}, StreamOutputType::screen, false},
        {"unknown status",
         {true, static_cast<FrameStatus>(42), frame.buffer},
         StreamOutputType::screen,
         false},
        {"no frame information",
         {true, std::nullopt, frame.buffer},
         StreamOutputType::screen,
         false},
        {"invalid buffer",
         {false, FrameStatus::complete, frame.buffer},
         StreamOutputType::screen,
         false},
        {"no pixels", {true, FrameStatus::complete, nullptr}, StreamOutputType::screen, false},
        {"audio output",
         {true, FrameStatus::complete, frame.buffer},
         StreamOutputType::audio,
         false},
    };
    for (const Case& c : cases) {
        frames.clear();
        capture->didOutputSampleBuffer(c.sample, c.type);
        mainQueue.runUntilIdle();
        EXPECT_EQ(frames.size(), c.delivered ? 1u : 0u) << c.name;
    }

    // The delivered frame is a JPEG of the buffer's size.
    capture->didOutputSampleBuffer({true, FrameStatus::complete, frame.buffer},
                                   StreamOutputType::screen);
    mainQueue.runUntilIdle();
    ASSERT_EQ(frames.size(), 1u);
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder, frames[0].data(), frames[0].size(), &w, &h, &subsampling,
                                  &colourspace),
              0);
    tjDestroy(decoder);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
}

TEST_F(ScreenCaptureTest, MalformedPixelBuffersAreDropped) {
    Frame frame;
    for (auto mutate : {+[](platform::PixelBuffer& b) { b.width = 0; },
                        +[](platform::PixelBuffer& b) { b.bytesPerRow = 10; },
                        +[](platform::PixelBuffer& b) { b.data = nullptr; },
                        +[](platform::PixelBuffer& b) {
                            b.format = static_cast<platform::PixelFormat>(0x32767579);
                        }}) {
        auto bad = std::make_shared<platform::PixelBuffer>(*frame.buffer);
        mutate(*bad);
        capture->didOutputSampleBuffer({true, FrameStatus::complete, bad},
                                       StreamOutputType::screen);
    }
    mainQueue.runUntilIdle();
    EXPECT_TRUE(frames.empty());
}

TEST_F(ScreenCaptureTest, DamageOfFramesTheEncoderNeverTookCountsForTheNextFrame) {
    // 480 x 16: two tiles side by side.
    const int width = 480, height = 16;
    std::vector<std::uint8_t> memory(std::size_t(width) * height * 4, 0x50);
    auto buffer = std::make_shared<platform::PixelBuffer>(platform::PixelBuffer{
        width, height, std::size_t(width) * 4, platform::PixelFormat::bgra, memory.data()});
    auto malformed = std::make_shared<platform::PixelBuffer>(*buffer);
    malformed->bytesPerRow = 10;
    for (const auto& dropped : {std::shared_ptr<platform::PixelBuffer>(), malformed}) {
        frames.clear();
        capture->didOutputSampleBuffer({true, FrameStatus::complete, buffer},
                                       StreamOutputType::screen);
        // The left tile changes in a frame that never reaches the encoder...
        for (std::size_t i = 40; i < 80; ++i) {
            memory[i] ^= 0xff;
        }
        capture->didOutputSampleBuffer({true, FrameStatus::complete, dropped,
                                        std::vector<platform::DirtyRect>{{10, 0, 10, 1}}},
                                       StreamOutputType::screen);
        // ... and the next frame reports only a change in the right one.
        capture->didOutputSampleBuffer(
            {true, FrameStatus::complete, buffer, std::vector<platform::DirtyRect>{{300, 0, 4, 4}}},
            StreamOutputType::screen);
        mainQueue.runUntilIdle();
        ASSERT_EQ(frames.size(), 2u);
        TiledJpegEncoder fresh;
        EXPECT_EQ(frames.back(), fresh.encode(memory.data(), width, height, buffer->bytesPerRow));
    }
}

TEST_F(ScreenCaptureTest, CallbacksComeOnTheMainQueueAndNotAfterTheCaptureIsGone) {
    Frame frame;
    capture->didOutputSampleBuffer({true, FrameStatus::complete, frame.buffer},
                                   StreamOutputType::screen);
    capture->didStopWithError(CaptureError{"The display is no longer available."});
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(errors.empty());
    mainQueue.runUntilIdle();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(errors, std::vector<std::string>{"The display is no longer available."});

    // Posted work holds the capture weakly: once released, nothing arrives.
    capture->didOutputSampleBuffer({true, FrameStatus::complete, frame.buffer},
                                   StreamOutputType::screen);
    capture->didStopWithError(CaptureError{"late"});
    std::weak_ptr<ScreenCapture> weak = capture;
    capture.reset();
    EXPECT_TRUE(weak.expired());
    mainQueue.runUntilIdle();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ScreenCaptureTest, StopReturnsOnceFramesHandedOverAreEncodedSoReleasingEndsTheCapture) {
    start();
    // A frame the stream handed over just before the stop, still on its way
    // through the capture queue when stop is called.
    auto frame = std::make_shared<Frame>();
    service.next->queue->async([output = service.next->output, frame] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto receiver = output.lock()) {
            receiver->didOutputSampleBuffer({true, FrameStatus::complete, frame->buffer},
                                            StreamOutputType::screen);
        }
    });
    bool stopped = false;
    capture->stop([&] {
        stopped = true;
        EXPECT_EQ(mainQueue.pendingCount(), 1u) << "the frame is encoded and posted before";
    });
    EXPECT_TRUE(stopped);

    // Nothing on the capture queue holds the capture any more: released, it
    // is gone, and the main queue (which may go next) hears nothing from it.
    std::weak_ptr<ScreenCapture> weak = capture;
    capture.reset();
    EXPECT_TRUE(weak.expired());
    mainQueue.runUntilIdle();
    EXPECT_TRUE(frames.empty());
}

TEST_F(ScreenCaptureTest, ClearedCallbacksDropFramesAndErrors) {
    Frame frame;
    capture->didOutputSampleBuffer({true, FrameStatus::complete, frame.buffer},
                                   StreamOutputType::screen);
    capture->didStopWithError(CaptureError{"gone"});
    capture->onFrame = nullptr;
    capture->onError = nullptr;
    mainQueue.runUntilIdle();
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenCaptureTest, HandlersMayClearThemselvesWhileTheyRun) {
    // Session teardown clears both handlers from inside them (the error
    // closes the peer, whose close stops the capture). Each handler here owns
    // heap state that it still reads after clearing itself.
    auto clear = [this] {
        capture->onFrame = {};
        capture->onError = {};
    };
    capture->onError = [this, clear,
                        note = std::make_shared<std::string>("error: ")](const std::string& text) {
        clear();
        errors.push_back(*note + text);
    };
    capture->didStopWithError(CaptureError{"gone"});
    mainQueue.runUntilIdle();
    EXPECT_EQ(errors, std::vector<std::string>{"error: gone"});
    EXPECT_FALSE(capture->onError);

    capture->onFrame = [this, clear,
                        note = std::make_shared<std::string>("frame")](JpegFile) {
        clear();
        errors.push_back(*note);
    };
    Frame frame;
    capture->didOutputSampleBuffer({true, FrameStatus::complete, frame.buffer},
                                   StreamOutputType::screen);
    mainQueue.runUntilIdle();
    EXPECT_EQ(errors.back(), "frame");
    EXPECT_FALSE(capture->onFrame);
}

}  // namespace
}  // namespace deskling
