// ScreenCapture over the real X11 backend on the Xvfb that scripts/test starts.
#include "capture/screen_capture.h"
#include "frame_image.h"
#include "manual_queue.h"
#include "platform/serial_queue.h"
#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_screen_stream.h"
#include "x_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using platform::CaptureError;
using platform::Display;

using testing::decode;
using testing::Image;
using testing::near;

constexpr std::uint32_t kBackground = 0x808080;
constexpr std::uint32_t kRed = 0xd02020;
constexpr std::uint32_t kGreen = 0x20c040;
constexpr std::uint32_t kBlue = 0x2040d0;

class CaptureOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X server: DISPLAY is not set (scripts/test starts Xvfb)";
        }
        ASSERT_TRUE(painter.connected()) << "cannot open DISPLAY " << display;
        painter.fill(0, 0, 1920, 1080, kBackground);
        painter.movePointer(1900, 1060);  // out of the way of the rectangles
    }

    // A started stream of the main display in `format`, its frames to `output`; null on failure.
    std::shared_ptr<platform::ScreenStream> startStream(
        platform::ScreenCaptureService& service, std::shared_ptr<platform::StreamOutput> output,
        platform::PixelFormat format) {
        const Display main = mainDisplay();
        platform::StreamConfiguration configuration = ScreenCapture::configuration(main);
        configuration.pixelFormat = format;
        auto stream = service.makeStream({main, {}}, configuration, {});
        auto queue = std::make_shared<platform::SerialQueue>("test.frames");
        std::optional<CaptureError> failure{CaptureError{"not started"}};
        if (stream->addStreamOutput(output, platform::StreamOutputType::screen, queue)) {
            return nullptr;
        }
        stream->startCapture([&](std::optional<CaptureError> e) { failure = std::move(e); });
        return failure ? nullptr : stream;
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

    std::vector<Display> displays(platform::DisplayService& service) {
        std::optional<platform::ShareableContent> content;
        service.getShareableContent([&](platform::ShareableContent c) { content = std::move(c); });
        EXPECT_FALSE(content.has_value()) << "the answer comes through the main queue";
        mainQueue.runUntilIdle();
        EXPECT_TRUE(content && std::holds_alternative<std::vector<Display>>(*content));
        return content && std::holds_alternative<std::vector<Display>>(*content)
                   ? std::get<0>(*content)
                   : std::vector<Display>{};
    }

    Display mainDisplay() {
        auto all = displays(displayService);
        auto id = displayService.mainDisplayID();
        for (const Display& d : all) {
            if (id && d.displayID == *id) {
                return d;
            }
        }
        ADD_FAILURE() << "no main display among " << all.size();
        return all.empty() ? Display{} : all.front();
    }

    // Starts a capture of `display` that collects frames and errors.
    std::shared_ptr<ScreenCapture> startCapture(platform::ScreenCaptureService& service,
                                                const Display& display) {
        auto capture = ScreenCapture::create(mainQueue, service);
        capture->onFrame = [this](JpegFile jpeg) {
            frames.push_back(jpeg.bytes());
        };
        capture->onError = [this](const std::string& text) { errors.push_back(text); };
        std::optional<std::optional<CaptureError>> outcome;
        capture->start(display, [&](std::optional<CaptureError> e) { outcome = std::move(e); });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome && !outcome->has_value())
            << (outcome && *outcome ? (*outcome)->description : "");
        return capture;
    }

    // Waits for a frame that satisfies `check`; true when one came.
    bool waitForFrame(const std::function<bool(const Image&)>& check,
                      std::chrono::milliseconds timeout = 5s) {
        std::size_t seen = 0;
        return waitFor(
            [&] {
                for (; seen < frames.size(); ++seen) {
                    auto image = decode(frames[seen]);
                    EXPECT_TRUE(image.has_value()) << "frame " << seen << " is not a JPEG";
                    if (image && check(*image)) {
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    testing::ManualQueue mainQueue;
    testing::XPainter painter;
    platform::x11::X11DisplayService displayService{mainQueue};
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::string> errors;
};

TEST_F(CaptureOnXvfb, MainDisplayIsThePrimaryMonitorWithItsBounds) {
    const Display main = mainDisplay();
    EXPECT_EQ(main.width, 1920);
    EXPECT_EQ(main.height, 1080);
    auto bounds = displayService.displayBounds(main.displayID);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(*bounds, (platform::DisplayBounds{0, 0, 1920, 1080}));
    EXPECT_FALSE(displayService.displayBounds(main.displayID + 12345).has_value());
    EXPECT_TRUE(displayService.preflightScreenCaptureAccess());
    EXPECT_TRUE(displayService.requestScreenCaptureAccess());
}

TEST_F(CaptureOnXvfb, FramesShowTheDrawnRectangleWhereItWasDrawn) {
    for (bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "plain GetImage");
        frames.clear();
        platform::x11::X11ScreenCaptureService service({}, sharedMemory);
        auto capture = startCapture(service, mainDisplay());
        ASSERT_TRUE(waitFor([&] { return !frames.empty(); }))
            << "the first frame shows the screen as it is";

        // Root (400, 300) 320 x 200 becomes (300, 225) 240 x 150 at the 0.75 scale of 1440 x 810.
        const std::uint32_t colour = sharedMemory ? kRed : kBlue;
        painter.fill(400, 300, 320, 200, colour);
        const bool shown = waitForFrame([&](const Image& image) {
            return image.width == 1440 && image.height == 810 && near(image.at(420, 300), colour);
        });
        ASSERT_TRUE(shown) << frames.size() << " frames, none with the rectangle";
        const Image image = *decode(frames.back());
        EXPECT_EQ(image.width, 1440);
        EXPECT_EQ(image.height, 810);
        for (auto [x, y] : {std::pair{304, 229}, {535, 229}, {304, 370}, {535, 370}, {420, 300}}) {
            EXPECT_TRUE(near(image.at(x, y), colour))
                << "inside at " << x << "," << y << ": " << std::hex << image.at(x, y);
        }
        for (auto [x, y] : {std::pair{295, 300},
                            {545, 300},
                            {420, 220},
                            {420, 380},
                            {10, 10},
                            {1430, 10},
                            {10, 800}}) {
            EXPECT_TRUE(near(image.at(x, y), kBackground))
                << "outside at " << x << "," << y << ": " << std::hex << image.at(x, y);
        }

        // Covering it again must not leave any of it behind in later frames.
        frames.clear();
        painter.fill(380, 280, 360, 240, kBackground);
        ASSERT_TRUE(waitForFrame(
            [&](const Image& later) { return near(later.at(420, 300), kBackground); }));
        const Image covered = *decode(frames.back());
        for (auto [x, y] : {std::pair{304, 229}, {535, 229}, {304, 370}, {535, 370}, {420, 300}}) {
            EXPECT_TRUE(near(covered.at(x, y), kBackground)) << "left over at " << x << "," << y;
        }
        capture->stop();
        painter.clear();
        painter.fill(0, 0, 1920, 1080, kBackground);
    }
}

TEST_F(CaptureOnXvfb, AQuietScreenSendsNoFrames) {
    platform::x11::X11ScreenCaptureService service;
    auto capture = startCapture(service, mainDisplay());
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    std::this_thread::sleep_for(300ms);
    mainQueue.runUntilIdle();
    frames.clear();
    waitFor([] { return false; }, 1s);
    EXPECT_EQ(frames.size(), 0u) << "nothing changed, yet frames came";

    painter.fill(10, 10, 50, 50, kGreen);  // and a change still produces one
    EXPECT_TRUE(waitFor([&] { return !frames.empty(); }));
    capture->stop();
}

TEST_F(CaptureOnXvfb, TheCursorIsInTheFrameAndItsMovesAreChanges) {
    platform::x11::X11ScreenCaptureService service;
    auto capture = startCapture(service, mainDisplay());
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));

    // Something unlike the plain background near a scaled point means the cursor is drawn there.
    const auto cursorNear = [](const Image& image, int cx, int cy) {
        for (int y = std::max(0, cy - 12); y < std::min(image.height, cy + 12); ++y) {
            for (int x = std::max(0, cx - 12); x < std::min(image.width, cx + 12); ++x) {
                if (!near(image.at(x, y), kBackground, 48)) {
                    return true;
                }
            }
        }
        return false;
    };
    painter.movePointer(1000, 600);  // (750, 450) in the frame
    ASSERT_TRUE(waitForFrame([&](const Image& image) { return cursorNear(image, 750, 450); }))
        << "no frame shows the cursor at its place";

    frames.clear();
    painter.movePointer(200, 160);  // (150, 120) in the frame
    ASSERT_TRUE(waitForFrame([&](const Image& image) { return cursorNear(image, 150, 120); }))
        << "moving the cursor did not produce a frame with it at its new place";
    EXPECT_FALSE(cursorNear(*decode(frames.back()), 750, 450))
        << "the old cursor position still shows it";

    // A program warping the pointer raises no device event; the cursor still follows.
    frames.clear();
    painter.warpPointer(1000, 600);
    ASSERT_TRUE(waitForFrame([&](const Image& image) { return cursorNear(image, 750, 450); }))
        << "a warped pointer never showed at its new place";
    capture->stop();
}

TEST_F(CaptureOnXvfb, TheProgramsOwnMoveIsDrawnWhereItWasSentUntilTheServerShowsOtherwise) {
    auto news = std::make_shared<platform::x11::PointerNews>();
    platform::x11::X11ScreenCaptureService service({}, true, news);
    painter.movePointer(1000, 600);  // (750, 450) in the frame
    auto capture = startCapture(service, mainDisplay());
    const auto cursorNear = [](const Image& image, int cx, int cy) {
        for (int y = std::max(0, cy - 12); y < std::min(image.height, cy + 12); ++y) {
            for (int x = std::max(0, cx - 12); x < std::min(image.width, cx + 12); ++x) {
                if (!near(image.at(x, y), kBackground, 48)) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitForFrame([&](const Image& image) { return cursorNear(image, 750, 450); }));

    // Told of a move that the server never makes (no input reaches it): the next frame has the
    // cursor where the move was sent, with nothing asked of the server.
    frames.clear();
    news->moved(200, 160);  // (150, 120) in the frame
    ASSERT_TRUE(waitForFrame([&](const Image& image) {
        return cursorNear(image, 150, 120) && !cursorNear(image, 750, 450);
    })) << "the move told was not drawn";

    // The pointer never went there: once the server is asked again (at the latest with the
    // once-a-second look), the cursor is back where it really is.
    ASSERT_TRUE(waitForFrame(
        [&](const Image& image) {
            return cursorNear(image, 750, 450) && !cursorNear(image, 150, 120);
        },
        4s))
        << "a move the server never made stayed in the picture";
    capture->stop();
}

TEST_F(CaptureOnXvfb, ASecondMonitorIsCapturedAloneAndItsRemovalEndsTheStream) {
    struct MonitorGuard {
        bool made = testing::runWithDisplay(
            "xrandr --setmonitor DesklingSide 800/200x600/150+1100+200 none");
        ~MonitorGuard() {
            testing::runWithDisplay("xrandr --delmonitor DesklingSide >/dev/null 2>&1");
        }
    } monitor;
    ASSERT_TRUE(monitor.made) << "xrandr --setmonitor failed";
    painter.fill(1100, 200, 800, 600, kGreen);
    painter.fill(1100, 200, 40, 40, kRed);  // marks the monitor's top-left corner

    const auto all = displays(displayService);
    ASSERT_EQ(all.size(), 2u);
    std::optional<Display> side;
    for (const Display& d : all) {
        if (d.width == 800 && d.height == 600) {
            side = d;
        }
    }
    ASSERT_TRUE(side.has_value());
    EXPECT_NE(displayService.mainDisplayID(), side->displayID);
    EXPECT_EQ(displayService.displayBounds(side->displayID),
              (platform::DisplayBounds{1100, 200, 800, 600}));

    platform::x11::X11ScreenCaptureService service;
    auto capture = startCapture(service, *side);
    ASSERT_TRUE(waitForFrame([&](const Image& image) { return near(image.at(400, 300), kGreen); }));
    const Image image = *decode(frames.back());
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    EXPECT_TRUE(near(image.at(10, 10), kRed)) << std::hex << image.at(10, 10);
    for (auto [x, y] : {std::pair{60, 10}, {790, 10}, {10, 590}, {790, 590}}) {
        EXPECT_TRUE(near(image.at(x, y), kGreen))
            << "at " << x << "," << y << ": " << std::hex << image.at(x, y);
    }

    testing::runWithDisplay("xrandr --delmonitor DesklingSide");
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }))
        << "the stream went on without its display";
    EXPECT_EQ(errors.front(), "The display is no longer available.");
    EXPECT_TRUE(capture->hasStream()) << "a failure leaves the stream for the owner to stop";
    capture->stop();
    EXPECT_FALSE(capture->hasStream());
}

TEST_F(CaptureOnXvfb, StopBeforeStartAndTwiceIsHarmless) {
    platform::x11::X11ScreenCaptureService service;
    auto idle = ScreenCapture::create(mainQueue, service);
    idle->stop();
    idle->stop();

    auto capture = startCapture(service, mainDisplay());
    EXPECT_TRUE(capture->hasStream());
    int stopped = 0;
    capture->stop([&] { ++stopped; });
    capture->stop([&] { ++stopped; });
    EXPECT_EQ(stopped, 2);
    EXPECT_FALSE(capture->hasStream());
    capture->onFrame = nullptr;
    painter.fill(10, 10, 50, 50, kRed);
    waitFor([] { return false; }, 200ms);
    EXPECT_TRUE(errors.empty());
}

TEST_F(CaptureOnXvfb, StartFailsForADisplayThatDoesNotExist) {
    platform::x11::X11ScreenCaptureService service;
    auto capture = ScreenCapture::create(mainQueue, service);
    std::optional<std::optional<CaptureError>> outcome;
    capture->start(Display{0xdead, 640, 480},
                   [&](std::optional<CaptureError> e) { outcome = std::move(e); });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->description, "The display to capture is not available.");
    EXPECT_FALSE(capture->hasStream());
    capture->stop();
}

TEST_F(CaptureOnXvfb, KillingTheXServerEndsTheStreamWithAnError) {
    testing::PrivateXServer server(640, 480);  // its own server: the shared one stays up
    ASSERT_TRUE(server.running()) << "could not start a private Xvfb";
    platform::x11::X11DisplayService privateDisplays(mainQueue, server.displayName());
    const auto all = displays(privateDisplays);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(privateDisplays.mainDisplayID(), all[0].displayID)
        << "without a primary, the monitor at 0,0";

    platform::x11::X11ScreenCaptureService service(server.displayName());
    auto capture = startCapture(service, all[0]);
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(decode(frames[0])->width, 640);

    server.kill();
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"The connection to the X server was lost."});
    capture->stop();

    const auto gone = [&] {
        std::optional<platform::ShareableContent> content;
        privateDisplays.getShareableContent(
            [&](platform::ShareableContent c) { content = std::move(c); });
        mainQueue.runUntilIdle();
        return content;
    }();
    ASSERT_TRUE(gone.has_value());
    ASSERT_TRUE(std::holds_alternative<CaptureError>(*gone));
    EXPECT_NE(std::get<CaptureError>(*gone).description.find(server.displayName()),
              std::string::npos);
    EXPECT_FALSE(privateDisplays.preflightScreenCaptureAccess());
}

// The screen of an Xvfb started with -fbdir, mapped from its file: what is written here
// changes the screen without any damage being reported.
class FrameBufferFile {
public:
    explicit FrameBufferFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 100) {
            size_ = std::size_t(info.st_size);
            void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            map_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
        }
        ::close(fd);
        if (map_ == nullptr) return;
        // The XWD header's fields are big-endian 32-bit words.
        const auto field = [this](int index) {
            const std::uint8_t* p = map_ + index * 4;
            return std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 |
                   p[3];
        };
        bitsPerPixel_ = field(11);
        bytesPerLine_ = field(12);
        pixels_ = field(0) + field(19) * 12;  // header, then the colour map
    }
    ~FrameBufferFile() {
        if (map_ != nullptr) ::munmap(map_, size_);
    }
    [[nodiscard]] bool usable() const { return map_ != nullptr && bitsPerPixel_ == 32; }
    void fill(int x, int y, int width, int height, std::uint32_t rgb) {
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                const std::size_t at = pixels_ + std::size_t(row) * bytesPerLine_ + column * 4u;
                if (at + 4 <= size_) std::memcpy(map_ + at, &rgb, 4);
            }
        }
    }

private:
    std::uint8_t* map_ = nullptr;
    std::size_t size_ = 0, bitsPerPixel_ = 0, bytesPerLine_ = 0, pixels_ = 0;
};

TEST_F(CaptureOnXvfb, AnUnreportedChangeBesideAReportedOneHeals) {
    char folder[] = "/tmp/deskling-fb-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    {
        testing::PrivateXServer server(640, 480, 170, folder);
        ASSERT_TRUE(server.running()) << "could not start a private Xvfb";
        FrameBufferFile screen(std::string(folder) + "/Xvfb_screen0");
        ASSERT_TRUE(screen.usable());
        testing::XPainter privatePainter(server.displayName());
        ASSERT_TRUE(privatePainter.connected());
        privatePainter.fill(0, 0, 640, 480, kBackground);
        privatePainter.sync();
        platform::x11::X11DisplayService privateDisplays(mainQueue, server.displayName());
        const auto all = displays(privateDisplays);
        ASSERT_EQ(all.size(), 1u);
        platform::x11::X11ScreenCaptureService service(server.displayName());
        auto capture = startCapture(service, all[0]);
        ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));

        // Blue behind the server's back, then red through it, in the same rows.
        screen.fill(400, 200, 100, 20, kBlue);
        privatePainter.fill(20, 200, 100, 20, kRed);
        privatePainter.sync();
        ASSERT_TRUE(waitForFrame([](const Image& image) { return near(image.at(70, 210), kRed); }));
        // Changes elsewhere keep frames coming while the band goes over the screen.
        std::size_t seen = 0;
        bool healed = false;
        for (int i = 0; i < 200 && !healed; ++i) {
            privatePainter.fill(20, 400, 40, 10, i % 2 == 0 ? kGreen : kBackground);
            privatePainter.sync();
            waitFor([&] { return frames.size() > seen; }, 500ms);
            for (; seen < frames.size() && !healed; ++seen) {
                const auto image = decode(frames[seen]);
                healed = image && near(image->at(450, 210), kBlue);
            }
        }
        EXPECT_TRUE(healed) << "the unreported change never reached a frame";
        EXPECT_TRUE(near(decode(frames.back())->at(450, 230), kBackground)) << "below it";
        capture->stop();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace deskling

namespace deskling {
namespace {

// Keeps the two newest sample buffers, so the stream has to rotate through
// its buffers, each holding an older frame than the one it writes next.
struct HoldingOutput final : platform::StreamOutput {
    std::mutex mutex;
    std::vector<std::shared_ptr<const platform::PixelBuffer>> held;
    int frames = 0;

    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        std::lock_guard lock(mutex);
        held.push_back(sample.imageBuffer);
        if (held.size() > 2) {
            held.erase(held.begin());
        }
        ++frames;
    }
    std::shared_ptr<const platform::PixelBuffer> newest() {
        std::lock_guard lock(mutex);
        return held.empty() ? nullptr : held.back();
    }
    int count() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

// A pixel as 0xRRGGBB, from BGRA or from full-range Y'CbCr 4:2:0 planes.
std::uint32_t rgbAt(const platform::PixelBuffer& b, int x, int y) {
    if (b.format == platform::PixelFormat::ycbcr420) {
        const double luma = b.data[std::size_t(y) * b.bytesPerRow + std::size_t(x)];
        const std::size_t c = std::size_t(y / 2) * b.chromaBytesPerRow + std::size_t(x / 2);
        const double cb = b.cb[c] - 128.0;
        const double cr = b.cr[c] - 128.0;
        const auto channel = [](double v) {
            return std::uint32_t(std::clamp(std::lround(v), 0L, 255L));
        };
        return (channel(luma + 1.402 * cr) << 16) |
               (channel(luma - 0.344136 * cb - 0.714136 * cr) << 8) | channel(luma + 1.772 * cb);
    }
    const std::uint8_t* p = b.data + std::size_t(y) * b.bytesPerRow + std::size_t(x) * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

constexpr platform::PixelFormat kFormats[] = {platform::PixelFormat::bgra,
                                              platform::PixelFormat::ycbcr420};

std::string formatName(platform::PixelFormat format) {
    return format == platform::PixelFormat::bgra ? "BGRA" : "4:2:0 planes";
}

TEST_F(CaptureOnXvfb, EveryFrameIsCompleteWhileBuffersRotate) {
    for (const platform::PixelFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        painter.clear();
        SetUp();  // the background again, the pointer out of the way
        // Planes hold colours to a conversion's rounding.
        const int tolerance = format == platform::PixelFormat::bgra ? 2 : 4;
        platform::x11::X11ScreenCaptureService service;
        auto output = std::make_shared<HoldingOutput>();
        auto stream = startStream(service, output, format);
        ASSERT_TRUE(stream);

        const std::uint32_t colours[] = {kRed, kGreen, kBlue, 0xe0e020, 0x20e0e0, 0xe020e0};
        for (int i = 0; i < 6; ++i) {
            const int before = output->count();
            painter.fill(100 + i * 280, 100 + (i % 3) * 300, 200, 160, colours[i]);
            painter.movePointer(1000 + i * 40, 900);  // the cursor moves as well
            ASSERT_TRUE(waitFor([&] { return output->count() > before; }))
                << "no frame after change " << i;
        }
        // The frame with the last rectangle and the last pointer move may still be
        // on its way: wait for it rather than for a guessed time, then look at it
        // closely. No frame comes on a quiet screen, so a cursor left behind stays.
        std::shared_ptr<const platform::PixelBuffer> frame;
        waitFor([&] {
            frame = output->newest();
            const int x = (100 + 5 * 280 + 100) * 3 / 4;
            const int y = (100 + (5 % 3) * 300 + 80) * 3 / 4;
            return frame && near(rgbAt(*frame, x, y), colours[5], tolerance) &&
                   near(rgbAt(*frame, (1000 + 4 * 40) * 3 / 4, 900 * 3 / 4), kBackground,
                        tolerance);
        });
        ASSERT_TRUE(frame);
        for (int i = 0; i < 6; ++i) {
            // The centre of each rectangle, at the 0.75 scale.
            const int x = (100 + i * 280 + 100) * 3 / 4;
            const int y = (100 + (i % 3) * 300 + 80) * 3 / 4;
            EXPECT_TRUE(near(rgbAt(*frame, x, y), colours[i], tolerance))
                << "rectangle " << i << ": " << std::hex << rgbAt(*frame, x, y);
        }
        for (int i = 0; i < 5; ++i) {  // no cursor left behind where it was before
            EXPECT_TRUE(
                near(rgbAt(*frame, (1000 + i * 40) * 3 / 4, 900 * 3 / 4), kBackground, tolerance))
                << "cursor " << i;
        }
        stream->stopCapture({});
    }
}

// Compares every frame with the one before: each sample that differs must lie
// in the rectangles the frame says it changed (a chroma sample: its two by two
// pixels must meet one).
struct DamageCheckingOutput final : platform::StreamOutput {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> previous;  // per plane, rows packed
    int frames = 0;
    int told = 0;     // frames that came with rectangles
    int outside = 0;  // changed samples outside them
    std::string firstMiss;

    struct Plane {
        const std::uint8_t* data;
        std::size_t bytesPerRow;
        int width, height;  // in samples
        int bytes;          // compared per sample
        int step;           // bytes per sample
        int scale;          // pixels per sample, each way
    };

    static std::vector<Plane> planes(const platform::PixelBuffer& b) {
        if (b.format == platform::PixelFormat::bgra) {  // alpha is unused
            return {{b.data, b.bytesPerRow, b.width, b.height, 3, 4, 1}};
        }
        const int cw = (b.width + 1) / 2;
        const int ch = (b.height + 1) / 2;
        return {{b.data, b.bytesPerRow, b.width, b.height, 1, 1, 1},
                {b.cb, b.chromaBytesPerRow, cw, ch, 1, 1, 2},
                {b.cr, b.chromaBytesPerRow, cw, ch, 1, 1, 2}};
    }

    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        const auto all = planes(*sample.imageBuffer);
        std::lock_guard lock(mutex);
        if (previous.size() == all.size() && sample.dirtyRects) {
            ++told;
            const auto& rects = *sample.dirtyRects;
            for (std::size_t p = 0; p < all.size(); ++p) {
                const Plane& plane = all[p];
                const std::size_t row = std::size_t(plane.width) * plane.step;
                for (int y = 0; y < plane.height; ++y) {
                    const std::uint8_t* now = plane.data + std::size_t(y) * plane.bytesPerRow;
                    const std::uint8_t* before = previous[p].data() + std::size_t(y) * row;
                    if (std::memcmp(now, before, row) == 0) {
                        continue;
                    }
                    for (int x = 0; x < plane.width; ++x) {
                        if (std::memcmp(now + x * plane.step, before + x * plane.step,
                                        std::size_t(plane.bytes)) == 0) {
                            continue;
                        }
                        const int px = x * plane.scale, py = y * plane.scale;
                        const bool inside = std::any_of(rects.begin(), rects.end(), [&](auto& r) {
                            return px < r.x + r.width && r.x < px + plane.scale &&
                                   py < r.y + r.height && r.y < py + plane.scale;
                        });
                        if (!inside && outside++ == 0) {
                            firstMiss = "frame " + std::to_string(frames) + " plane " +
                                        std::to_string(p) + " at " + std::to_string(px) + ", " +
                                        std::to_string(py);
                        }
                    }
                }
            }
        }
        previous.resize(all.size());
        for (std::size_t p = 0; p < all.size(); ++p) {
            const Plane& plane = all[p];
            const std::size_t row = std::size_t(plane.width) * plane.step;
            previous[p].resize(row * std::size_t(plane.height));
            for (int y = 0; y < plane.height; ++y) {
                std::memcpy(previous[p].data() + std::size_t(y) * row,
                            plane.data + std::size_t(y) * plane.bytesPerRow, row);
            }
        }
        ++frames;
    }
    int count() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

TEST_F(CaptureOnXvfb, EveryFrameTellsWhereItDiffersFromTheFrameBefore) {
    for (const platform::PixelFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        painter.clear();
        SetUp();  // the background again, the pointer out of the way
        platform::x11::X11ScreenCaptureService service;
        auto output = std::make_shared<DamageCheckingOutput>();
        auto stream = startStream(service, output, format);
        ASSERT_TRUE(stream);

        // Small and large areas, odd positions and sizes, edges, a moving
        // pointer; some changes come faster than frames, so that they add up.
        std::uint32_t seed = 99;
        const auto random = [&seed](int below) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % std::uint32_t(below));
        };
        for (int i = 0; i < 24; ++i) {
            const int before = output->count();
            const int w = 1 + random(i % 5 == 0 ? 1200 : 90);
            const int h = 1 + random(i % 5 == 0 ? 700 : 60);
            painter.fill(random(1920 - w + 1), random(1080 - h + 1), w, h,
                         std::uint32_t(random(1 << 24)));
            painter.movePointer(random(1920), random(1080));
            if (i % 3 != 2) {
                ASSERT_TRUE(waitFor([&] { return output->count() > before; }))
                    << "no frame after change " << i;
            }
        }
        painter.clear();
        painter.fill(1919, 1079, 1, 1, kRed);  // the last pixel
        painter.sync();
        const int before = output->count();
        ASSERT_TRUE(waitFor([&] { return output->count() > before; }));
        stream->stopCapture({});
        std::lock_guard lock(output->mutex);
        EXPECT_GT(output->told, 10);
        EXPECT_EQ(output->outside, 0) << "first at " << output->firstMiss;
    }
}

}  // namespace
}  // namespace deskling
