// Input of the wlroots backend, read back by a test window on a headless sway.
#include "platform/wlroots/wlroots_display_service.h"
#include "platform/wlroots/wlroots_input_events.h"
#include "sway_fixture.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cmath>

namespace deskling::wlroots_test {
namespace {

namespace EventFlag = platform::EventFlag;
using platform::EventFlags;
using platform::EventPoint;
using platform::InputEvent;
using platform::InputEventType;
using platform::MouseButton;
using platform::wlroots::WlrootsDisplayService;
using platform::wlroots::WlrootsInputEvents;

// Device virtual key codes.
constexpr std::uint16_t kKeyA = 0, kShift = 56, kCommand = 55, kHelp = 114;

class WlrootsInput : public SwayTest {
protected:
    void SetUp() override {
        SwayTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        window = showWindow(0xff406080);
        ASSERT_TRUE(window);
        WlrootsDisplayService displays(mainQueue, socket);
        listDisplays(displays, mainQueue);
        const auto id = displays.mainDisplayID();
        ASSERT_TRUE(id);
        bounds = *displays.displayBounds(*id);
        input = std::make_unique<WlrootsInputEvents>(socket, commandKey);
        ASSERT_TRUE(input->preflightPostEventAccess()) << input->problem();
        // The virtual devices give the seat its pointer and keyboard; the window takes them.
        ASSERT_TRUE(window->waitUntil(
            [&] { return window->seatHasPointer() && window->seatHasKeyboard(); }));
    }

    void post(InputEventType type, EventPoint at, MouseButton button = MouseButton::left) {
        auto event = input->createMouseEvent(type, {bounds.x + at.x, bounds.y + at.y}, button);
        ASSERT_TRUE(event);
        input->post(*event);
    }
    void key(std::uint16_t code, bool down) {
        auto event = input->createKeyboardEvent(code, down);
        ASSERT_TRUE(event);
        input->post(*event);
    }
    void flags(EventFlags value, std::uint16_t code) {
        auto event = input->createKeyboardEvent(code, true);
        ASSERT_TRUE(event);
        event->setType(InputEventType::flagsChanged);
        event->setFlags(value);
        input->post(*event);
    }

    platform::CommandKey commandKey = platform::CommandKey::control;
    std::unique_ptr<test::WaylandTestClient> window;
    platform::DisplayBounds bounds;
    std::unique_ptr<WlrootsInputEvents> input;
};

TEST_F(WlrootsInput, PointerLandsWhereItWasSent) {
    const EventPoint points[] = {{300, 200}, {960.5, 540.25}, {0, 0}, {1919, 1079}, {17.75, 1000}};
    for (const EventPoint p : points) {
        post(InputEventType::mouseMoved, p);
        const bool arrived = window->waitUntil([&] {
            auto at = window->pointerPosition();
            return at && std::abs(at->x - p.x) < 0.01 && std::abs(at->y - p.y) < 0.01;
        });
        auto at = window->pointerPosition();
        EXPECT_TRUE(arrived) << "sent (" << p.x << ", " << p.y << "), the window has "
                             << (at ? std::to_string(at->x) + ", " + std::to_string(at->y)
                                    : std::string("no pointer"));
        EXPECT_EQ(input->pointerLocation(), (EventPoint{bounds.x + p.x, bounds.y + p.y}));
    }
}

TEST_F(WlrootsInput, ClicksReachTheWindow) {
    post(InputEventType::mouseMoved, {400, 300});
    post(InputEventType::leftMouseDown, {400, 300});
    post(InputEventType::leftMouseUp, {400, 300});
    post(InputEventType::rightMouseDown, {410, 300}, MouseButton::right);
    post(InputEventType::rightMouseUp, {410, 300}, MouseButton::right);
    ASSERT_TRUE(window->waitUntil([&] { return window->buttons().size() >= 4; }))
        << window->buttons().size() << " button events";
    const auto& b = window->buttons();
    EXPECT_EQ(b[0].button, std::uint32_t(BTN_LEFT));
    EXPECT_TRUE(b[0].pressed);
    EXPECT_EQ(b[1].button, std::uint32_t(BTN_LEFT));
    EXPECT_FALSE(b[1].pressed);
    EXPECT_EQ(b[2].button, std::uint32_t(BTN_RIGHT));
    EXPECT_TRUE(b[2].pressed);
    EXPECT_EQ(b[3].button, std::uint32_t(BTN_RIGHT));
    EXPECT_FALSE(b[3].pressed);
}

TEST_F(WlrootsInput, TheWheelTurnsInClicks) {
    post(InputEventType::mouseMoved, {600, 400});
    struct Case {
        const char* what;
        platform::ScrollUnit unit;
        std::int32_t vertical;
        std::int32_t horizontal;
        std::uint32_t axis;
        std::int32_t clicks;  // as the window sees them: positive is down or right
    };
    const Case cases[] = {
        {"96 px up is two clicks up", platform::ScrollUnit::pixel, 96, 0, 0, -2},
        {"48 px left is one click left", platform::ScrollUnit::pixel, 0, 48, 1, -1},
        {"three lines down are three clicks", platform::ScrollUnit::line, -3, 0, 0, 3},
    };
    for (const Case& c : cases) {
        window->clearInput();
        auto event = input->createScrollWheelEvent(c.unit, 2, c.vertical, c.horizontal, 0);
        ASSERT_TRUE(event);
        input->post(*event);
        ASSERT_TRUE(window->waitUntil([&] { return !window->scrolls().empty(); })) << c.what;
        const auto& scroll = window->scrolls().front();
        EXPECT_EQ(scroll.axis, c.axis) << c.what;
        EXPECT_EQ(scroll.discrete, c.clicks) << c.what;
        EXPECT_EQ(scroll.value > 0, c.clicks > 0) << c.what;
    }
    // Less than a click is carried, not sent, until it adds up.
    window->clearInput();
    for (const std::int32_t step : {-20, -30}) {
        auto event = input->createScrollWheelEvent(platform::ScrollUnit::pixel, 1, step, 0, 0);
        ASSERT_TRUE(event);
        input->post(*event);
    }
    ASSERT_TRUE(window->waitUntil([&] { return !window->scrolls().empty(); }));
    EXPECT_EQ(window->scrolls().size(), 1u);
    EXPECT_EQ(window->scrolls().front().discrete, 1);
}

TEST_F(WlrootsInput, KeysArriveAsTheSymbolsTheirModifiersMake) {
    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }))
        << "the window never got the keyboard";
    struct Case {
        const char* what;
        EventFlags flags;
        std::uint16_t modifierKey;
        std::uint16_t key;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"a alone", 0, 0, kKeyA, XKB_KEY_a},
        {"Shift+a", EventFlag::shift, kShift, kKeyA, XKB_KEY_A},
        {"Help is Insert", 0, 0, kHelp, XKB_KEY_Insert},
    };
    window->clearInput();
    for (const Case& c : cases) {
        const std::size_t start = window->keys().size();
        if (c.flags != 0) {
            flags(c.flags, c.modifierKey);
        }
        key(c.key, true);
        key(c.key, false);
        if (c.flags != 0) {
            flags(0, c.modifierKey);
        }
        const bool arrived = window->waitUntil([&] {
            const auto& keys = window->keys();
            return std::any_of(keys.begin() + std::ptrdiff_t(std::min(start, keys.size())),
                               keys.end(), [&](const auto& k) {
                                   return k.pressed && k.keysym == c.expected;
                               });
        });
        EXPECT_TRUE(arrived) << c.what;
    }
    // Every key pressed was let go again.
    EXPECT_TRUE(window->waitUntil([&] {
        int held = 0;
        for (const auto& k : window->keys()) {
            held += k.pressed ? 1 : -1;
        }
        return held == 0 && window->keys().size() == 8;  // a; Shift, a; Insert
    })) << window->keys().size() << " key events";
}

TEST_F(WlrootsInput, CommandPressesControl) {
    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }));
    window->clearInput();
    flags(EventFlag::command, kCommand);
    flags(0, kCommand);
    ASSERT_TRUE(window->waitUntil([&] { return window->keys().size() >= 2; }));
    EXPECT_EQ(window->keys()[0].keysym, std::uint32_t(XKB_KEY_Control_L));
    EXPECT_TRUE(window->keys()[0].pressed);
    EXPECT_FALSE(window->keys()[1].pressed);
}

class WlrootsInputWithSuper : public WlrootsInput {
protected:
    WlrootsInputWithSuper() { commandKey = platform::CommandKey::super; }
};

TEST_F(WlrootsInputWithSuper, CommandPressesSuperWhenAskedTo) {
    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }));
    window->clearInput();
    flags(EventFlag::command, kCommand);
    flags(0, kCommand);
    ASSERT_TRUE(window->waitUntil([&] { return window->keys().size() >= 2; }));
    EXPECT_EQ(window->keys()[0].keysym, std::uint32_t(XKB_KEY_Super_L));
}

TEST_F(WlrootsInput, HeldKeysAndButtonsAreLetGoWhenTheBackendGoes) {
    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }));
    window->clearInput();
    post(InputEventType::leftMouseDown, {500, 500});
    flags(EventFlag::shift, kShift);
    key(kKeyA, true);
    ASSERT_TRUE(window->waitUntil([&] { return window->keys().size() >= 2 && !window->buttons().empty(); }));
    input.reset();
    ASSERT_TRUE(window->waitUntil([&] {
        const auto& keys = window->keys();
        const auto& buttons = window->buttons();
        return keys.size() >= 4 && buttons.size() >= 2;
    })) << "keys " << window->keys().size() << ", buttons " << window->buttons().size();
    EXPECT_FALSE(window->buttons().back().pressed);
    int held = 0;
    for (const auto& k : window->keys()) {
        held += k.pressed ? 1 : -1;
    }
    EXPECT_EQ(held, 0);
}

}  // namespace
}  // namespace deskling::wlroots_test
