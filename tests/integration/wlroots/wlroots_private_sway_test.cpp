// Compositors and outputs that change (mode, scale, transform, a second output) or go away
// while the backend uses them, on a sway of the test's own.
#include "platform/wlroots/wlroots_display_service.h"
#include "platform/wlroots/wlroots_input_events.h"
#include "platform/wlroots/wlroots_screen_stream.h"
#include "sway_fixture.h"

#include <cmath>
#include <thread>

namespace deskling::wlroots_test {
namespace {

using platform::wlroots::WlrootsDisplayService;
using platform::wlroots::WlrootsInputEvents;
using platform::wlroots::WlrootsScreenCaptureService;

class PrivateSwayTest : public SwayTest {
protected:
    void SetUp() override {
        SwayTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        sway = std::make_unique<PrivateSway>();
        ASSERT_TRUE(sway->started()) << sway->log();
    }

    // Waits (on the main thread's service) until the compositor lists `count` displays.
    std::vector<platform::Display> displaysOnceThereAre(WlrootsDisplayService& service,
                                                        std::size_t count) {
        std::vector<platform::Display> list;
        for (int attempt = 0; attempt < 100; ++attempt) {
            list = listDisplays(service, mainQueue);
            if (list.size() == count) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return list;
    }

    std::unique_ptr<PrivateSway> sway;
};

TEST_F(PrivateSwayTest, ALostCompositorEndsTheStreamWithASentence) {
    WlrootsDisplayService displays(mainQueue, sway->socket());
    const auto list = listDisplays(displays, mainQueue);
    ASSERT_FALSE(list.empty());
    WlrootsInputEvents input(sway->socket());
    ASSERT_TRUE(input.preflightPostEventAccess()) << input.problem();

    WlrootsScreenCaptureService capture(sway->socket());
    auto collector = std::make_shared<FrameCollector>();
    auto stream = startStream(capture, list.front(), collector);
    ASSERT_TRUE(collector->waitForFrame(0, [](const Frame&) { return true; }));

    sway->kill();
    const auto error = collector->waitForError();
    ASSERT_TRUE(error) << "the stream did not end";
    EXPECT_EQ(*error, "The connection to the Wayland compositor was lost.");
    EXPECT_FALSE(displays.preflightScreenCaptureAccess());
    EXPECT_FALSE(input.preflightPostEventAccess());
    // What the window's rows then say, each with a button to try again.
    const platform::AccessProblem gone{platform::AccessText::compositorNotAnswering, true};
    EXPECT_EQ(displays.screenCaptureProblem(), gone);
    EXPECT_EQ(input.postEventProblem(), gone);
    EXPECT_FALSE(input.createMouseEvent(platform::InputEventType::mouseMoved, {1, 1},
                                        platform::MouseButton::left));
    stream->stopCapture(nullptr);
}

// Headless outputs of sway 1.7 cannot be disabled, so an output that goes away is not
// exercised here; its stream ends like a lost compositor's, with its own sentence.
TEST_F(PrivateSwayTest, EachOutputIsADisplayTheMainOneAtTheOrigin) {
    std::string error;
    auto window = test::WaylandTestClient::connect(sway->socket(), error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff2040d0));  // on the first output, where focus is
    ASSERT_TRUE(sway->command("create_output"));
    WlrootsDisplayService displays(mainQueue, sway->socket());
    const auto list = displaysOnceThereAre(displays, 2);
    ASSERT_EQ(list.size(), 2u);
    const auto main = displays.mainDisplayID();
    ASSERT_TRUE(main);
    const platform::Display other = list[0].displayID == *main ? list[1] : list[0];
    EXPECT_EQ(displays.displayBounds(*main), (platform::DisplayBounds{0, 0, 1920, 1080}));
    const auto otherBounds = displays.displayBounds(other.displayID);
    ASSERT_TRUE(otherBounds);
    EXPECT_EQ(otherBounds->x, 1920) << "the new output lies right of the first";

    // Each display's stream shows that output: the window is on the main one only.
    WlrootsScreenCaptureService capture(sway->socket());
    for (const platform::Display& display : list) {
        auto collector = std::make_shared<FrameCollector>();
        auto stream = startStream(capture, display, collector, false);
        const auto frame = collector->waitForFrame(0, [](const Frame&) { return true; });
        ASSERT_TRUE(frame);
        EXPECT_EQ(near(frame->rgb(960, 540), 0x2040d0), display.displayID == *main);
        stream->stopCapture(nullptr);
    }
}

TEST_F(PrivateSwayTest, AResizedDisplayIsFittedIntoFramesOfTheStartSize) {
    std::string error;
    auto window = test::WaylandTestClient::connect(sway->socket(), error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff20c040));
    WlrootsDisplayService displays(mainQueue, sway->socket());
    const auto list = listDisplays(displays, mainQueue);
    ASSERT_EQ(list.size(), 1u);
    WlrootsScreenCaptureService capture(sway->socket());
    auto collector = std::make_shared<FrameCollector>();
    auto stream = startStream(capture, list.front(), collector);
    ASSERT_TRUE(collector->waitForFrame(0, [](const Frame& f) { return f.rgb(960, 540) == 0x20c040; }));

    // 4:3 in a 16:9 frame: the picture in the middle, black bars left and right.
    ASSERT_TRUE(sway->command("output HEADLESS-1 mode 1024x768"));
    ASSERT_TRUE(window->waitUntil([&] { return window->width() == 1024; }))
        << "the window was not resized with the display";
    const auto fitted = collector->waitForFrame(0, [&](const Frame& f) {
        // Scaled up, the colour may be off by a step.
        return f.rgb(10, 540) == 0 && f.rgb(1910, 540) == 0 && near(f.rgb(960, 540), 0x20c040) &&
               near(f.rgb(960, 10), 0x20c040);
    });
    ASSERT_TRUE(fitted) << "no frame shows the smaller display between bars";
    EXPECT_EQ(fitted->width, 1920);
    EXPECT_EQ(fitted->height, 1080);
    EXPECT_FALSE(collector->waitForError(1ms).has_value());
    stream->stopCapture(nullptr);
}

TEST_F(PrivateSwayTest, AScaledDisplayHasPixelSizeAndLogicalBounds) {
    ASSERT_TRUE(sway->command("output HEADLESS-1 scale 2"));
    std::string error;
    auto window = test::WaylandTestClient::connect(sway->socket(), error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff20c040));
    WlrootsDisplayService displays(mainQueue, sway->socket());
    const auto list = listDisplays(displays, mainQueue);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].height, 1080);
    EXPECT_EQ(displays.displayBounds(list[0].displayID),
              (platform::DisplayBounds{0, 0, 960, 540}));

    // Input is in the logical space, fractions included.
    WlrootsInputEvents input(sway->socket());
    ASSERT_TRUE(input.preflightPostEventAccess()) << input.problem();
    ASSERT_TRUE(window->waitUntil([&] { return window->seatHasPointer(); }));
    auto move = input.createMouseEvent(platform::InputEventType::mouseMoved, {480.5, 270.25},
                                       platform::MouseButton::left);
    ASSERT_TRUE(move);
    input.post(*move);
    EXPECT_TRUE(window->waitUntil([&] {
        auto at = window->pointerPosition();
        return at && std::abs(at->x - 480.5) < 0.01 && std::abs(at->y - 270.25) < 0.01;
    }));
}

TEST_F(PrivateSwayTest, ATurnedOrMirroredDisplayIsShownAsItsUserSeesIt) {
    std::string error;
    auto window = test::WaylandTestClient::connect(sway->socket(), error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff20c040));
    WlrootsScreenCaptureService capture(sway->socket());
    for (const char* transform : {"90", "180", "270", "flipped", "flipped-90"}) {
        SCOPED_TRACE(transform);
        ASSERT_TRUE(sway->command(std::string("output HEADLESS-1 transform ") + transform));
        const bool turned = std::string(transform) != "180" && std::string(transform) != "flipped";
        const int width = turned ? 1080 : 1920, height = turned ? 1920 : 1080;
        ASSERT_TRUE(window->waitUntil([&] { return window->width() == width; }));
        // A mark in the top-left corner, wider than high, as the window sees it.
        window->paint(0xff20c040);
        window->paintRect(0, 0, 200, 100, 0xff2040d0);
        WlrootsDisplayService displays(mainQueue, sway->socket());
        const auto list = listDisplays(displays, mainQueue);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].width, width);
        EXPECT_EQ(list[0].height, height);

        auto collector = std::make_shared<FrameCollector>();
        auto stream = startStream(capture, list[0], collector, false);
        const auto frame = collector->waitForFrame(0, [](const Frame& f) {
            return near(f.rgb(190, 90), 0x2040d0) && near(f.rgb(210, 90), 0x20c040) &&
                   near(f.rgb(190, 110), 0x20c040);
        });
        EXPECT_TRUE(frame) << "no frame shows the mark in its top-left corner";
        stream->stopCapture(nullptr);
        ASSERT_TRUE(sway->command("output HEADLESS-1 transform normal"));
    }
}

}  // namespace
}  // namespace deskling::wlroots_test
