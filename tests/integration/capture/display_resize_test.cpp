// A display that changes size while it is streamed, on a private Xvfb whose
// screen is switched between modes as a resolution change does (Xvfb cannot
// rotate; a portrait size stands in for a rotation). Frames keep the size
// the stream started with and show the display fitted in, with black bars.
#include "capture/screen_capture.h"
#include "frame_image.h"
#include "manual_queue.h"
#include "platform/serial_queue.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/picture_fit.h"
#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_screen_stream.h"
#include "x_fixture.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using platform::CaptureError;
using platform::Display;
using platform::frames::PixelRect;
using testing::decode;
using testing::Image;
using testing::near;

constexpr int kStartWidth = 1280;  // also the frame size: nothing to reduce
constexpr int kStartHeight = 720;
constexpr std::uint32_t kBackground = 0x808080;
constexpr std::uint32_t kBlack = 0x000000;

class ResizingDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "could not start a private Xvfb";
        ASSERT_TRUE(server.setSize(kStartWidth, kStartHeight)) << "xrandr could not set a mode";
        ASSERT_TRUE(painter.connected());
    }

    // Pumps the main queue until `done` holds or the time is up.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            mainQueue.runUntilIdle();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    Display display() {
        std::vector<Display> all;
        displays.getShareableContent([&](platform::ShareableContent content) {
            if (auto* found = std::get_if<std::vector<Display>>(&content)) {
                all = *found;
            }
        });
        mainQueue.runUntilIdle();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Display{} : all.front();
    }

    // Resizes the screen and paints it grey with a coloured rectangle at
    // (width / 4, height / 4) of a quarter of each side.
    void resizeAndPaint(int width, int height, std::uint32_t colour) {
        ASSERT_TRUE(server.setSize(width, height)) << width << "x" << height;
        painter.clear();
        painter.fill(0, 0, width, height, kBackground);
        painter.fill(width / 4, height / 4, width / 4, height / 4, colour);
    }

    testing::PrivateXServer server{1920, 1920};  // the largest size a test switches to
    testing::ManualQueue mainQueue;
    platform::x11::X11DisplayService displays{mainQueue, server.displayName()};
    testing::XPainter painter{server.displayName()};
};

TEST_F(ResizingDisplay, FramesKeepTheirSizeAndShowTheDisplayFittedBetweenBlackBars) {
    struct Step {
        int width;
        int height;
        PixelRect picture;  // where the display appears in the 1280 x 720 frames
        std::uint32_t colour;
    };
    const Step steps[] = {
        {1920, 1920, {280, 0, 720, 720}, 0xd02020},  // larger than at start, square
        {800, 1000, {352, 0, 576, 720}, 0x20c040},   // portrait, smaller
        {1920, 600, {0, 160, 1280, 400}, 0x2040d0},  // wider: bars above and below
        {1280, 720, {0, 0, 1280, 720}, 0xe0e020},    // back to the start: no bars
    };
    for (bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "plain GetImage");
        ASSERT_TRUE(server.setSize(kStartWidth, kStartHeight));
        painter.clear();
        painter.fill(0, 0, kStartWidth, kStartHeight, 0xc0c0c0);
        painter.movePointer(kStartWidth - 1, kStartHeight - 1);

        platform::x11::X11ScreenCaptureService service(server.displayName(), sharedMemory);
        auto capture = ScreenCapture::create(mainQueue, service);
        std::vector<std::vector<std::uint8_t>> frames;
        std::vector<std::string> errors;
        capture->onFrame = [&](JpegFile jpeg) {
            frames.push_back(jpeg.bytes());
        };
        capture->onError = [&](const std::string& text) { errors.push_back(text); };
        std::optional<std::optional<CaptureError>> started;
        capture->start(display(), [&](std::optional<CaptureError> e) { started = std::move(e); });
        ASSERT_TRUE(waitFor([&] { return started.has_value() && !frames.empty(); }));
        ASSERT_FALSE(started->has_value()) << (*started)->description;

        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
            const PixelRect& p = step.picture;
            const double scale = double(p.width) / step.width;
            const int centreX = p.x + int((step.width * 3 / 8) * scale);
            const int centreY = p.y + int((step.height * 3 / 8) * scale);
            resizeAndPaint(step.width, step.height, step.colour);
            // The display's far corner is out of the way of everything looked at.
            painter.movePointer(step.width - 1, step.height - 1);
            std::size_t seen = 0;
            std::optional<Image> image;
            const bool shown = waitFor([&] {
                for (; seen < frames.size(); ++seen) {
                    image = decode(frames[seen]);
                    if (image && image->width == 1280 && image->height == 720 &&
                        near(image->at(centreX, centreY), step.colour) &&
                        near(image->at(p.x + 4, p.y + 4), kBackground) &&
                        near(image->at(p.x + p.width - 5, p.y + p.height / 2), kBackground)) {
                        return true;
                    }
                }
                return false;
            });
            ASSERT_TRUE(shown) << "no frame shows the resized display in its place "
                               << (errors.empty() ? "" : errors.front());
            for (const auto& jpeg : frames) {
                const auto frame = decode(jpeg);
                ASSERT_TRUE(frame && frame->width == 1280 && frame->height == 720)
                    << "a frame changed size";
            }
            // The rectangle's corners, just inside, and the picture's edges.
            const int left = p.x + int(step.width / 4 * scale);
            const int top = p.y + int(step.height / 4 * scale);
            const int right = p.x + int(step.width / 2 * scale);
            const int bottom = p.y + int(step.height / 2 * scale);
            for (auto [x, y] : {std::pair{left + 4, top + 4},
                                {right - 5, top + 4},
                                {left + 4, bottom - 5},
                                {right - 5, bottom - 5}}) {
                EXPECT_TRUE(near(image->at(x, y), step.colour))
                    << "rectangle at " << x << "," << y << ": " << std::hex << image->at(x, y);
            }
            for (auto [x, y] : {std::pair{left - 5, top + 4},
                                {right + 4, bottom - 5},
                                {p.x + 3, p.y + p.height - 4},
                                {p.x + p.width - 4, p.y + 3}}) {
                EXPECT_TRUE(near(image->at(x, y), kBackground))
                    << "display at " << x << "," << y << ": " << std::hex << image->at(x, y);
            }
            // The bars, right up to the picture's edges.
            std::vector<std::pair<int, int>> bars;
            if (p.x > 0) {
                bars.insert(bars.end(),
                            {{0, 0}, {p.x - 2, 360}, {p.x + p.width + 1, 100}, {1279, 719}});
            }
            if (p.y > 0) {
                bars.insert(bars.end(),
                            {{0, 0}, {640, p.y - 2}, {100, p.y + p.height + 1}, {1279, 719}});
            }
            for (auto [x, y] : bars) {
                EXPECT_TRUE(near(image->at(x, y), kBlack))
                    << "bar at " << x << "," << y << ": " << std::hex << image->at(x, y);
            }
            EXPECT_TRUE(errors.empty()) << errors.front();

            if (step.width == 800) {
                // The cursor at the display's left edge is drawn at the frame's
                // scale inside the picture and cut off at its edge.
                frames.clear();
                painter.movePointer(3, 500);  // (352, 360) in the frame
                ASSERT_TRUE(waitFor([&] {
                    for (const auto& jpeg : frames) {
                        const auto frame = decode(jpeg);
                        for (int y = 350; frame && y < 370; ++y) {
                            for (int x = 352; x < 362; ++x) {
                                if (!near(frame->at(x, y), kBackground, 48)) {
                                    image = frame;
                                    return true;
                                }
                            }
                        }
                    }
                    return false;
                })) << "no frame shows the cursor at its place";
                for (int y = 350; y < 370; ++y) {
                    for (int x = 340; x < 351; ++x) {
                        ASSERT_TRUE(near(image->at(x, y), kBlack))
                            << "cursor in the bar at " << x << "," << y;
                    }
                }
            }
        }
        capture->stop();
    }
}

// Keeps the two newest sample buffers, so the stream has to rotate through
// its three buffers, each holding an older frame than the one it writes next.
struct HoldingOutput final : platform::StreamOutput, platform::StreamDelegate {
    std::mutex mutex;
    std::vector<std::shared_ptr<const platform::PixelBuffer>> held;
    int frames = 0;
    std::vector<std::string> errors;

    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        std::lock_guard lock(mutex);
        held.push_back(sample.imageBuffer);
        if (held.size() > 2) {
            held.erase(held.begin());
        }
        ++frames;
    }
    void didStopWithError(const CaptureError& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error.description);
    }
    std::shared_ptr<const platform::PixelBuffer> newest() {
        std::lock_guard lock(mutex);
        return held.empty() ? nullptr : held.back();
    }
    int count() {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

// The screen's pixels as the stream reads them, with room for the scaler's over-reads.
std::vector<std::uint8_t> rootPixels(const std::string& displayName, int width, int height) {
    std::vector<std::uint8_t> pixels;
    xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                          std::uint16_t(width), std::uint16_t(height), ~0u),
                            nullptr);
    if (reply != nullptr) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        pixels.assign(data, data + std::size_t(width) * height * 4);
        pixels.resize(pixels.size() + 4096);
        std::free(reply);
    }
    xcb_disconnect(c);
    return pixels;
}

TEST_F(ResizingDisplay, EveryRotatingBufferIsExactlyTheFittedDisplayAfterEachResize) {
    platform::x11::X11ScreenCaptureService service(server.displayName());
    auto output = std::make_shared<HoldingOutput>();
    auto queue = std::make_shared<platform::SerialQueue>("test.resize");
    platform::StreamConfiguration configuration;
    configuration.width = kStartWidth;
    configuration.height = kStartHeight;
    configuration.queueDepth = 3;
    configuration.showsCursor = false;  // the screen alone, to compare exactly
    auto stream = service.makeStream({display(), {}}, configuration, output);
    ASSERT_FALSE(
        stream->addStreamOutput(output, platform::StreamOutputType::screen, queue).has_value());
    std::optional<CaptureError> failure{CaptureError{"not started"}};
    stream->startCapture([&](std::optional<CaptureError> e) { failure = std::move(e); });
    ASSERT_FALSE(failure.has_value()) << failure->description;
    painter.fill(0, 0, kStartWidth, kStartHeight, 0xc0c0c0);  // old content where bars will be
    ASSERT_TRUE(waitFor([&] { return output->count() > 0; }));

    // A reduction with bars left and right, then an enlargement (a box filter
    // reaching further) with bars above and below.
    for (auto [width, height] : {std::pair{800, 1000}, {640, 240}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resizeAndPaint(width, height, 0x2040d0);
        // Small changes one after another: partial updates of every buffer.
        const std::uint32_t colours[] = {0xd02020, 0x20c040, 0xe0e020,
                                         0x20e0e0, 0xe020e0, 0x102030};
        for (int i = 0; i < 6; ++i) {
            const int before = output->count();
            painter.fill(width * i / 7, height * (i % 3) / 4, 31, 17, colours[i]);
            ASSERT_TRUE(waitFor([&] { return output->count() > before; }))
                << "no frame after change " << i;
        }

        const PixelRect p = platform::frames::fitPicture(width, height, kStartWidth, kStartHeight);
        auto screen = rootPixels(server.displayName(), width, height);
        ASSERT_FALSE(screen.empty());
        std::vector<std::uint8_t> expected(std::size_t(kStartWidth) * kStartHeight * 4);
        for (std::size_t i = 0; i < expected.size(); i += 4) {
            expected[i + 3] = 0xff;  // opaque black
        }
        platform::frames::scaleFrame(screen.data(), std::size_t(width) * 4, width, height,
                                  expected.data() + (std::size_t(p.y) * kStartWidth + p.x) * 4,
                                  std::size_t(kStartWidth) * 4, p.width, p.height);
        std::shared_ptr<const platform::PixelBuffer> frame;
        const auto matches = [&] {
            frame = output->newest();
            return frame && frame->width == kStartWidth && frame->height == kStartHeight &&
                   std::equal(expected.begin(), expected.end(), frame->data);
        };
        if (!waitFor(matches, 3s)) {
            ASSERT_TRUE(frame);
            std::ostringstream where;
            int wrong = 0;
            for (int y = 0; y < kStartHeight; ++y) {
                for (int x = 0; x < kStartWidth; ++x) {
                    const std::size_t at = (std::size_t(y) * kStartWidth + x) * 4;
                    if (!std::equal(&expected[at], &expected[at] + 4, frame->data + at) &&
                        wrong++ == 0) {
                        where << " first at " << x << "," << y;
                    }
                }
            }
            ADD_FAILURE() << wrong << " pixels differ from the fitted screen;" << where.str();
        }
    }
    EXPECT_TRUE(output->failures().empty()) << output->failures().front();

    // An output turned off takes the display away: that still ends the stream.
    // xrandr then fails to make the screen 0 x 0, which does not matter here.
    testing::runWithDisplay("xrandr -d " + server.displayName() +
                            " --output screen --off 2>/dev/null");
    ASSERT_TRUE(waitFor([&] { return !output->failures().empty(); }));
    EXPECT_EQ(output->failures(), std::vector<std::string>{"The display is no longer available."});
    stream->stopCapture({});
}

}  // namespace
}  // namespace deskling
