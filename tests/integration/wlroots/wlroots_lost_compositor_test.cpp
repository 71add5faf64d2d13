// A compositor that goes away while the backend uses it.
#include "platform/wlroots/wlroots_display_service.h"
#include "platform/wlroots/wlroots_input_events.h"
#include "platform/wlroots/wlroots_screen_stream.h"
#include "sway_fixture.h"

namespace deskling::wlroots_test {
namespace {

using platform::wlroots::WlrootsDisplayService;
using platform::wlroots::WlrootsInputEvents;
using platform::wlroots::WlrootsScreenCaptureService;

TEST_F(SwayTest, ALostCompositorEndsTheStreamWithASentence) {
    PrivateSway sway;
    ASSERT_TRUE(sway.started()) << sway.log();
    WlrootsDisplayService displays(mainQueue, sway.socket());
    const auto list = listDisplays(displays, mainQueue);
    ASSERT_FALSE(list.empty());
    WlrootsInputEvents input(sway.socket());
    ASSERT_TRUE(input.preflightPostEventAccess()) << input.problem();

    WlrootsScreenCaptureService capture(sway.socket());
    auto collector = std::make_shared<FrameCollector>();
    auto stream = startStream(capture, list.front(), collector);
    ASSERT_TRUE(collector->waitForFrame(0, [](const Frame&) { return true; }));

    sway.kill();
    const auto error = collector->waitForError();
    ASSERT_TRUE(error) << "the stream did not end";
    EXPECT_EQ(*error, "The connection to the Wayland compositor was lost.");
    EXPECT_FALSE(displays.preflightScreenCaptureAccess());
    EXPECT_FALSE(input.preflightPostEventAccess());
    EXPECT_FALSE(input.createMouseEvent(platform::InputEventType::mouseMoved, {1, 1},
                                        platform::MouseButton::left));
    stream->stopCapture(nullptr);
}

}  // namespace
}  // namespace deskling::wlroots_test
