// Displays and screen streams of the wlroots backend on a headless sway.
#include "platform/wlroots/wlroots_backend.h"
#include "platform/wlroots/wlroots_display_service.h"
#include "platform/wlroots/wlroots_input_events.h"
#include "platform/wlroots/wlroots_screen_stream.h"
#include "sway_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace deskling::wlroots_test {
namespace {

using platform::wlroots::WlrootsDisplayService;
using platform::wlroots::WlrootsInputEvents;
using platform::wlroots::WlrootsScreenCaptureService;

constexpr std::uint32_t kRed = 0xd02020;
constexpr std::uint32_t kBlue = 0x2040d0;

bool covers(const std::optional<std::vector<platform::DirtyRect>>& rects, int x, int y) {
    if (!rects) {
        return true;  // absent: anywhere
    }
    return std::any_of(rects->begin(), rects->end(), [&](const platform::DirtyRect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    });
}

class WlrootsCapture : public SwayTest {
protected:
    platform::Display mainDisplay(WlrootsDisplayService& service) {
        const auto displays = listDisplays(service, mainQueue);
        const auto id = service.mainDisplayID();
        EXPECT_TRUE(id.has_value()) << "no output at (0, 0)";
        for (const platform::Display& d : displays) {
            if (id && d.displayID == *id) {
                return d;
            }
        }
        return {};
    }
};

TEST_F(WlrootsCapture, DisplaysAreTheOutputsInLogicalSpace) {
    WlrootsDisplayService service(mainQueue, socket);
    EXPECT_TRUE(service.preflightScreenCaptureAccess());
    const platform::Display display = mainDisplay(service);
    EXPECT_EQ(display.width, 1920);
    EXPECT_EQ(display.height, 1080);
    EXPECT_EQ(service.displayBounds(display.displayID),
              (platform::DisplayBounds{0, 0, 1920, 1080}));
    EXPECT_FALSE(service.displayBounds(display.displayID + 1000).has_value());
}

TEST_F(WlrootsCapture, FactoryMakesTheBackendOrSaysWhyNot) {
    std::string error;
    auto backend = platform::wlroots::makeWlrootsBackend(mainQueue, platform::CommandKey::control,
                                                         error, socket);
    ASSERT_TRUE(backend) << error;
    EXPECT_EQ(backend->name, "wlroots");
    EXPECT_TRUE(backend->displays && backend->screenCapture && backend->input);
    EXPECT_TRUE(platform::wlroots::offersWlrootsCapture(socket));

    const std::string nowhere = "/nonexistent/wayland-9";
    EXPECT_FALSE(platform::wlroots::offersWlrootsCapture(nowhere));
    EXPECT_FALSE(platform::wlroots::makeWlrootsBackend(mainQueue, platform::CommandKey::control,
                                                       error, nowhere));
    EXPECT_NE(error.find("No Wayland compositor"), std::string::npos) << error;
}

// GNOME's compositor, when its test service runs, offers none of the wlroots interfaces: the
// probe says no and the factory names what is missing.
TEST(WlrootsOnAnotherCompositor, IsRefusedNamingTheMissingInterfaces) {
    const char* mutter = std::getenv("DESKLING_MUTTER_WAYLAND_DISPLAY");
    if (mutter == nullptr || *mutter == '\0') {
        GTEST_SKIP() << "no headless Mutter: DESKLING_MUTTER_WAYLAND_DISPLAY is not set";
    }
    testing::ManualQueue queue;
    std::string error;
    EXPECT_FALSE(platform::wlroots::offersWlrootsCapture(mutter));
    EXPECT_FALSE(platform::wlroots::makeWlrootsBackend(queue, platform::CommandKey::control, error,
                                                       mutter));
    EXPECT_NE(error.find("zwlr_screencopy_manager_v1"), std::string::npos) << error;
    EXPECT_NE(error.find("zwlr_virtual_pointer_manager_v1"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one sentence: " << error;
}

TEST_F(WlrootsCapture, FramesShowWhatChangedWhereItWasDrawnAndNothingWhileQuiet) {
    auto window = showWindow(0xff000000 | kRed);
    ASSERT_TRUE(window);
    WlrootsDisplayService displays(mainQueue, socket);
    const platform::Display display = mainDisplay(displays);
    WlrootsScreenCaptureService capture(socket);
    auto collector = std::make_shared<FrameCollector>();
    // Without the cursor in the picture, only the window's paint makes frames.
    auto stream = startStream(capture, display, collector, false);

    auto first = collector->waitForFrame(0, [](const Frame& f) { return near(f.rgb(960, 540), kRed); });
    ASSERT_TRUE(first) << "the first frame shows the red window";
    EXPECT_EQ(first->width, 1920);
    EXPECT_EQ(first->height, 1080);

    const std::size_t before = collector->count();
    window->paintRect(300, 200, 120, 80, 0xff000000 | kBlue);
    window->dispatchPending();
    auto changed = collector->waitForFrame(before, [](const Frame& f) {
        return near(f.rgb(350, 240), kBlue);
    });
    ASSERT_TRUE(changed) << "a frame shows the blue rectangle";
    EXPECT_TRUE(near(changed->rgb(299, 240), kRed)) << "left of it stays red";
    EXPECT_TRUE(near(changed->rgb(420, 240), kRed)) << "right of it stays red";
    EXPECT_TRUE(near(changed->rgb(350, 280), kRed)) << "below it stays red";
    EXPECT_TRUE(covers(changed->dirtyRects, 350, 240)) << "the change is among the dirty rects";
    ASSERT_TRUE(changed->dirtyRects.has_value());
    EXPECT_FALSE(covers(changed->dirtyRects, 1800, 1000)) << "a far corner did not change";

    // A quiet screen: nothing is drawn, so nothing is sent.
    std::this_thread::sleep_for(300ms);  // let any frame already on its way arrive
    const std::size_t settled = collector->count();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(collector->count(), settled) << "frames came from a quiet screen";
    stream->stopCapture(nullptr);
}

TEST_F(WlrootsCapture, TheCursorIsInTheFrames) {
    // Over the bare background the compositor draws its own arrow.
    WlrootsDisplayService displays(mainQueue, socket);
    const platform::Display display = mainDisplay(displays);
    const auto bounds = displays.displayBounds(display.displayID);
    ASSERT_TRUE(bounds);
    WlrootsInputEvents input(socket);
    ASSERT_TRUE(input.preflightPostEventAccess()) << input.problem();
    auto moveTo = [&](double x, double y) {
        auto event = input.createMouseEvent(platform::InputEventType::mouseMoved,
                                            {bounds->x + x, bounds->y + y},
                                            platform::MouseButton::left);
        ASSERT_TRUE(event);
        input.post(*event);
    };
    moveTo(100, 100);

    WlrootsScreenCaptureService capture(socket);
    auto collector = std::make_shared<FrameCollector>();
    auto stream = startStream(capture, display, collector, true);
    auto before = collector->waitForFrame(0, [](const Frame&) { return true; });
    ASSERT_TRUE(before);
    const std::uint32_t background = before->rgb(1500, 800);
    auto drawnAround = [&](const Frame& f, int x0, int y0) {
        for (int y = y0; y < y0 + 16; ++y) {
            for (int x = x0; x < x0 + 16; ++x) {
                if (!near(f.rgb(x, y), background, 24)) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_FALSE(drawnAround(*before, 1500, 800)) << "the background is plain where the arrow goes";

    const std::size_t count = collector->count();
    moveTo(1500, 800);
    auto after = collector->waitForFrame(count, [&](const Frame& f) {
        return drawnAround(f, 1500, 800) && !drawnAround(f, 100, 100);
    });
    EXPECT_TRUE(after) << "a frame shows the arrow where the pointer went, and not where it was";
    stream->stopCapture(nullptr);
}

}  // namespace
}  // namespace deskling::wlroots_test
