#include "platform/x11/x11_input_events.h"
#include "event_recorder.h"
#include "platform/keys/scroll_accumulator.h"
#include "platform/x11/x11_input_queue.h"
#include "x_server_process.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <optional>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace deskling::platform {
namespace {

using testing::EventRecorder;
using testing::RecordedEvent;

// Events reach the server from another thread: what follows from them is waited for, boundedly.
template <typename Condition>
bool eventually(Condition condition, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Where the server has the pointer, asked on a connection of the test's own.
EventPoint serverPointer(xcb_connection_t* c, std::uint32_t root) {
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const EventPoint at =
        reply ? EventPoint{double(reply->root_x), double(reply->root_y)} : EventPoint{-1, -1};
    std::free(reply);
    return at;
}

constexpr std::uint16_t kKeyA = 0, kKeyC = 8, kShift = 56, kCommand = 55, kRightCommand = 54,
                        kCapsLock = 57, kFunction = 63, kHelp = 114;

struct ModifierRow {
    EventFlags mask;
    std::uint16_t key;
};
// The host's modifier table: press in this order, release in reverse.
constexpr ModifierRow kControlRow{EventFlag::control, 59}, kOptionRow{EventFlag::alternate, 58},
    kShiftRow{EventFlag::shift, kShift}, kCommandRow{EventFlag::command, kCommand},
    kCapsLockRow{EventFlag::alphaShift, kCapsLock},
    kFunctionRow{EventFlag::secondaryFunction, kFunction};

class X11InputEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "DISPLAY is not set: run under scripts/test, or start Xvfb and export DISPLAY";
        recorder = std::make_unique<EventRecorder>();
        ASSERT_TRUE(recorder->ok()) << "no test window on " << std::getenv("DISPLAY");
        input = std::make_unique<X11InputEvents>();
        ASSERT_TRUE(input->preflightPostEventAccess());
        ASSERT_TRUE(input->requestPostEventAccess());
    }

    void post(std::unique_ptr<InputEvent> event) {
        ASSERT_NE(event, nullptr);
        input->post(*event);
    }
    void mouse(InputEventType type, double x, double y) {
        post(input->createMouseEvent(
            type, {x, y},
            type == InputEventType::rightMouseDown || type == InputEventType::rightMouseUp
                ? MouseButton::right
                : MouseButton::left));
    }
    void key(std::uint16_t code, bool down, EventFlags flags) {
        auto event = input->createKeyboardEvent(code, down);
        ASSERT_NE(event, nullptr);
        event->setFlags(flags);
        input->post(*event);
    }
    void flagsChanged(std::uint16_t code, bool down, EventFlags flags) {
        auto event = input->createKeyboardEvent(code, down);
        ASSERT_NE(event, nullptr);
        event->setType(InputEventType::flagsChanged);
        event->setFlags(flags);
        input->post(*event);
    }
    // A whole key stroke with modifiers, the way the host posts one.
    void keyStroke(std::uint16_t code, const std::vector<ModifierRow>& rows) {
        EventFlags flags = 0;
        for (const ModifierRow& row : rows) {
            flags |= row.mask;
            flagsChanged(row.key, true, flags);
        }
        key(code, true, flags);
        key(code, false, flags);
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            flags &= ~row->mask;
            flagsChanged(row->key, false, flags);
        }
    }

    std::unique_ptr<EventRecorder> recorder;
    std::unique_ptr<X11InputEvents> input;
};

TEST_F(X11InputEventsTest, MoveLandsExactlyAtItsLocation) {
    mouse(InputEventType::mouseMoved, 123, 456);
    auto events = recorder->collect(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, XCB_MOTION_NOTIFY);
    EXPECT_EQ(events[0].x, 123);
    EXPECT_EQ(events[0].y, 456);
    EXPECT_EQ(input->pointerLocation(), (EventPoint{123, 456}));

    mouse(InputEventType::mouseMoved, 1500.4, 20.6);  // pixels: nearest whole pixel
    events = recorder->collect(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].x, 1500);
    EXPECT_EQ(events[0].y, 21);
    EXPECT_EQ(input->pointerLocation(), (EventPoint{1500.4, 20.6})) << "the fraction is kept";

    EXPECT_EQ(
        input->createMouseEvent(InputEventType::mouseMoved,
                                {std::numeric_limits<double>::quiet_NaN(), 1}, MouseButton::left),
        nullptr);
}

TEST_F(X11InputEventsTest, SmallRelativeStepsAddUpInsteadOfRoundingAway) {
    const auto pointerReaches = [this](EventPoint expected) {
        return eventually(
            [&] { return serverPointer(recorder->connection(), recorder->root()) == expected; });
    };
    mouse(InputEventType::mouseMoved, 500, 500);
    ASSERT_TRUE(pointerReaches({500, 500}));
    // The host moves relatively from where the pointer is: a slow trackpad
    // gives steps of a third of a pixel.
    for (int i = 0; i < 10; ++i) {
        const auto at = input->pointerLocation();
        ASSERT_TRUE(at.has_value());
        mouse(InputEventType::mouseMoved, at->x + 0.34, at->y);
    }
    EXPECT_TRUE(pointerReaches({503, 500})) << "3.4 pixels in all";
    // Read back while the pointer stays on that pixel, the fraction is still there.
    for (int i = 0; i < 3; ++i) {
        const auto at = input->pointerLocation();
        ASSERT_TRUE(at.has_value());
        EXPECT_NEAR(at->x, 503.4, 1e-9);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Warped by another client, which no event tells of: the pointer is read back on its
    // own now and then, so even the first answer a while later has it where it really is.
    xcb_warp_pointer(recorder->connection(), XCB_NONE, recorder->root(), 0, 0, 0, 0, 700, 600);
    std::free(xcb_get_input_focus_reply(recorder->connection(),
                                        xcb_get_input_focus(recorder->connection()), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(input->pointerLocation(), (EventPoint{700, 600}));
}

TEST_F(X11InputEventsTest, AWarpDuringAPauseIsNotUndoneByTheMovesPlacedAfterIt) {
    mouse(InputEventType::mouseMoved, 400, 300);
    ASSERT_TRUE(eventually([&] {
        return serverPointer(recorder->connection(), recorder->root()) == EventPoint{400, 300};
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Warped by another client, which no event tells of. A little later the answer is either
    // a read made since (the warp seen) or an older one, which is then checked on the
    // injection thread before the moves placed from it go out.
    xcb_warp_pointer(recorder->connection(), XCB_NONE, recorder->root(), 0, 0, 0, 0, 900, 700);
    std::free(xcb_get_input_focus_reply(recorder->connection(),
                                        xcb_get_input_focus(recorder->connection()), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    const auto at = input->pointerLocation();
    ASSERT_TRUE(at.has_value());
    // A press, a drag and a release placed from that answer all land beside the warp.
    mouse(InputEventType::leftMouseDown, at->x, at->y);
    mouse(InputEventType::leftMouseDragged, at->x + 10, at->y + 5);
    mouse(InputEventType::leftMouseUp, at->x + 10, at->y + 5);
    EXPECT_TRUE(eventually([&] {
        return serverPointer(recorder->connection(), recorder->root()) == EventPoint{910, 705};
    })) << "the moves went from where the pointer was before the warp";
    const auto events = recorder->collectPresses(2);
    const auto press = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.type == XCB_BUTTON_PRESS;
    });
    ASSERT_NE(press, events.end());
    EXPECT_EQ(press->x, 900);
    EXPECT_EQ(press->y, 700);
    EXPECT_EQ(input->pointerLocation(), (EventPoint{910, 705}));
}

TEST_F(X11InputEventsTest, AfterTheUserMovesThePointerTheNextMoveStartsWhereTheyLeftIt) {
    mouse(InputEventType::mouseMoved, 500.25, 500);
    ASSERT_TRUE(eventually([&] {
        return serverPointer(recorder->connection(), recorder->root()) == EventPoint{500, 500};
    }));
    ASSERT_EQ(input->pointerLocation(), (EventPoint{500.25, 500}));
    // The user's own mouse: motion from another input device, as hardware gives.
    xcb_test_fake_input(recorder->connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                        recorder->root(), 200, 150, 0);
    std::free(xcb_get_input_focus_reply(recorder->connection(),
                                        xcb_get_input_focus(recorder->connection()), nullptr));
    // Nobody asks meanwhile: the motion alone makes the pointer be read back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(input->pointerLocation(), (EventPoint{200, 150})) << "the first answer after it";
}

TEST_F(X11InputEventsTest, LeftAndRightClicksPressTheirButtonsWhereTheyAre) {
    mouse(InputEventType::leftMouseDown, 200, 300);
    mouse(InputEventType::leftMouseUp, 200, 300);
    mouse(InputEventType::rightMouseDown, 640, 480);
    mouse(InputEventType::rightMouseUp, 640, 480);
    const auto events = EventRecorder::withoutMotion(recorder->collectPresses(4));
    ASSERT_EQ(events.size(), 4u);
    const std::uint8_t types[] = {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, XCB_BUTTON_PRESS,
                                  XCB_BUTTON_RELEASE};
    const std::uint8_t buttons[] = {1, 1, 3, 3};
    const std::int16_t xs[] = {200, 200, 640, 640}, ys[] = {300, 300, 480, 480};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, types[i]) << i;
        EXPECT_EQ(events[i].detail, buttons[i]) << i;
        EXPECT_EQ(events[i].x, xs[i]) << i;
        EXPECT_EQ(events[i].y, ys[i]) << i;
    }
}

TEST_F(X11InputEventsTest, PressDraggedMotionAndReleaseAreADrag) {
    mouse(InputEventType::mouseMoved, 100, 100);
    recorder->collect(1);
    mouse(InputEventType::leftMouseDown, 100, 100);
    mouse(InputEventType::leftMouseDragged, 150, 120);
    mouse(InputEventType::leftMouseUp, 150, 120);
    const auto events = recorder->collectPresses(2);
    // Buttons go down and up where their events say; between them the pointer
    // moves with the button held.
    const auto buttons = EventRecorder::withoutMotion(events);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(buttons[0].detail, 1);
    EXPECT_EQ(buttons[0].x, 100);
    EXPECT_EQ(buttons[1].type, XCB_BUTTON_RELEASE);
    EXPECT_EQ(buttons[1].detail, 1);
    EXPECT_EQ(buttons[1].x, 150);
    EXPECT_EQ(buttons[1].y, 120);
    bool dragged = false;
    for (const RecordedEvent& e : events) {
        dragged = dragged || (e.type == XCB_MOTION_NOTIFY && e.x == 150 && e.y == 120 &&
                              (e.state & XCB_BUTTON_MASK_1));
    }
    EXPECT_TRUE(dragged) << "motion to (150, 120) with the left button held";
}

TEST_F(X11InputEventsTest, TwoQuickClicksAreADoubleClickByTheClientsTiming) {
    for (int i = 0; i < 2; ++i) {
        mouse(InputEventType::leftMouseDown, 400, 400);
        mouse(InputEventType::leftMouseUp, 400, 400);
    }
    auto events = EventRecorder::withoutMotion(recorder->collectPresses(4));
    ASSERT_EQ(events.size(), 4u);
    // What GTK and Qt do: same button, same spot, second press within the
    // double-click time (400 ms by default in both).
    EXPECT_EQ(events[0].detail, events[2].detail);
    EXPECT_EQ(events[0].x, events[2].x);
    EXPECT_EQ(events[0].y, events[2].y);
    EXPECT_LE(events[2].time - events[0].time, 400u);
}

TEST_F(X11InputEventsTest, PixelScrollingBecomesWheelClicksAndCarriesTheRemainder) {
    constexpr std::int32_t step = ScrollAccumulator::kPixelsPerClick;
    auto scroll = [&](std::int32_t wheel1, std::int32_t wheel2,
                      ScrollUnit unit = ScrollUnit::pixel) {
        post(input->createScrollWheelEvent(unit, 2, wheel1, wheel2, 0));
    };
    auto pressesOf = [](const std::vector<RecordedEvent>& events) {
        std::vector<int> buttons;
        for (const RecordedEvent& e : events) {
            if (e.type == XCB_BUTTON_PRESS) {
                buttons.push_back(e.detail);
            }
        }
        return buttons;
    };

    // 3.5 clicks upwards in 8-pixel slices: three clicks of button 4, half carried.
    for (int i = 0; i < step * 7 / 2 / 8; ++i) {
        scroll(8, 0);
    }
    EXPECT_EQ(pressesOf(recorder->collect(6)), (std::vector<int>{4, 4, 4}));
    scroll(step / 2, 0);
    EXPECT_EQ(pressesOf(recorder->collect(2)), (std::vector<int>{4})) << "the carried half";

    // Horizontal, to the right (negative wheel 2): button 7.
    for (int i = 0; i < step * 7 / 2 / 8; ++i) {
        scroll(0, -8);
    }
    EXPECT_EQ(pressesOf(recorder->collect(6)), (std::vector<int>{7, 7, 7}));

    // Down and left at once; lines are whole clicks.
    scroll(-2, 1, ScrollUnit::line);
    EXPECT_EQ(pressesOf(recorder->collect(6)), (std::vector<int>{5, 5, 6}));
}

TEST_F(X11InputEventsTest, KeyZeroAfterShiftFlagsChangedTypesCapitalA) {
    keyStroke(kKeyA, {kShiftRow});
    const auto events = recorder->collect(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].type, XCB_KEY_PRESS);
    EXPECT_EQ(recorder->text(events[1]), "A");
    EXPECT_EQ(recorder->keysymName(events[1].detail), "a");

    keyStroke(kKeyA, {});
    const auto plain = recorder->collect(2);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(recorder->text(plain[0]), "a") << "no modifier left behind";
}

TEST_F(X11InputEventsTest, ShiftThenCommandArePressedInOrderAndReleasedInReverse) {
    keyStroke(kKeyA, {kShiftRow, kCommandRow});
    const auto events = recorder->collect(6);
    ASSERT_EQ(events.size(), 6u);
    struct Expected {
        std::uint8_t type;
        const char* keysym;
    } expected[] = {
        {XCB_KEY_PRESS, "Shift_L"}, {XCB_KEY_PRESS, "Control_L"},   {XCB_KEY_PRESS, "a"},
        {XCB_KEY_RELEASE, "a"},     {XCB_KEY_RELEASE, "Control_L"}, {XCB_KEY_RELEASE, "Shift_L"},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(recorder->keysymName(events[i].detail), expected[i].keysym) << i;
    }
    const std::uint16_t both = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
    EXPECT_EQ(events[2].state & both, both) << "the key with Shift and Command held";
    EXPECT_EQ(events[3].state & both, both);
}

TEST_F(X11InputEventsTest, CommandIsControlUnlessSuperIsChosen) {
    struct Case {
        CommandKey option;
        std::uint16_t command;
        const char* keysym;
        std::uint16_t mask;
    };
    const Case cases[] = {
        {CommandKey::control, kCommand, "Control_L", XCB_MOD_MASK_CONTROL},
        {CommandKey::control, kRightCommand, "Control_R", XCB_MOD_MASK_CONTROL},
        {CommandKey::super, kCommand, "Super_L", XCB_MOD_MASK_4},
        {CommandKey::super, kRightCommand, "Super_R", XCB_MOD_MASK_4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        input = std::make_unique<X11InputEvents>(std::string{}, c.option);
        ASSERT_TRUE(input->preflightPostEventAccess());
        keyStroke(kKeyC, {{EventFlag::command, c.command}});
        const auto events = recorder->collect(4);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(recorder->keysymName(events[0].detail), c.keysym);
        EXPECT_EQ(events[1].type, XCB_KEY_PRESS);
        EXPECT_EQ(recorder->keysymName(events[1].detail), "c");
        EXPECT_EQ(events[1].state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4), c.mask);
        EXPECT_EQ(events[3].type, XCB_KEY_RELEASE);
        EXPECT_EQ(recorder->keysymName(events[3].detail), c.keysym);
        // The key itself, without the flag, presses the same key.
        key(c.command, true, 0);
        key(c.command, false, 0);
        const auto alone = recorder->collect(2);
        ASSERT_EQ(alone.size(), 2u);
        EXPECT_EQ(recorder->keysymName(alone[0].detail), c.keysym);
    }
}

TEST_F(X11InputEventsTest, ControlAndCommandTogetherHoldOneControlUntilBothAreUp) {
    for (bool controlUpFirst : {true, false}) {
        SCOPED_TRACE(controlUpFirst ? "Control up first" : "Command up first");
        const EventFlags both = EventFlag::control | EventFlag::command;
        flagsChanged(kControlRow.key, true, EventFlag::control);
        flagsChanged(kCommand, true, both);
        key(kKeyC, true, both);
        key(kKeyC, false, both);
        if (controlUpFirst) {
            flagsChanged(kControlRow.key, false, EventFlag::command);
            flagsChanged(kCommand, false, 0);
        } else {
            flagsChanged(kCommand, false, EventFlag::control);
            flagsChanged(kControlRow.key, false, 0);
        }
        keyStroke(kKeyA, {});  // after everything: must come without Control
        const auto events = recorder->collect(6);
        ASSERT_EQ(events.size(), 6u);
        const char* keysyms[] = {"Control_L", "c", "c", "Control_L", "a", "a"};
        const std::uint8_t types[] = {XCB_KEY_PRESS,   XCB_KEY_PRESS, XCB_KEY_RELEASE,
                                      XCB_KEY_RELEASE, XCB_KEY_PRESS, XCB_KEY_RELEASE};
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].type, types[i]) << i;
            EXPECT_EQ(recorder->keysymName(events[i].detail), keysyms[i]) << i;
        }
        EXPECT_EQ(events[4].state & XCB_MOD_MASK_CONTROL, 0) << "no Control left held";
    }
}

TEST_F(X11InputEventsTest, HelpIsInsert) {
    keyStroke(kHelp, {});
    const auto events = recorder->collect(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(recorder->keysymName(events[0].detail), "Insert");
}

TEST_F(X11InputEventsTest, CapsLockEndsInTheStateItStartedIn) {
    const std::uint8_t caps = recorder->keyCodeNamed("CAPS");
    ASSERT_NE(caps, 0);
    ASSERT_FALSE(recorder->capsLockOn());
    for (bool startsOn : {false, true}) {
        if (startsOn) {
            recorder->tapKey(caps);
            ASSERT_TRUE(recorder->capsLockOn());
        }
        keyStroke(kKeyA, {kCapsLockRow});
        auto events = recorder->collect(startsOn ? 2 : 6);
        std::string typed;
        for (const RecordedEvent& e : events) {
            if (e.type == XCB_KEY_PRESS && e.detail != caps) {
                typed += recorder->text(e);
            }
        }
        EXPECT_EQ(typed, "A") << "caps lock on for the stroke; started on: " << startsOn;
        EXPECT_EQ(recorder->capsLockOn(), startsOn);
    }
    recorder->tapKey(caps);
    EXPECT_FALSE(recorder->capsLockOn());
}

TEST_F(X11InputEventsTest, UnmappedCodesAndTheFunctionFlagPostNothing) {
    for (std::uint16_t code : {std::uint16_t{kFunction}, std::uint16_t{0x34}, std::uint16_t{0x6C},
                               std::uint16_t{127}, std::uint16_t{0xFFFF}}) {
        key(code, true, 0);
        key(code, false, 0);
    }
    flagsChanged(kFunction, true, kFunctionRow.mask);
    flagsChanged(kFunction, false, 0);
    mouse(InputEventType::mouseMoved, 777, 333);  // a marker after everything above
    const auto events = recorder->collect(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, XCB_MOTION_NOTIFY);
    EXPECT_EQ(events[0].x, 777);
}

TEST_F(X11InputEventsTest, ReleasesWhatItStillHoldsWhenDestroyed) {
    // A held letter would auto-repeat while the test waits; switch that off.
    const std::uint32_t off[] = {XCB_AUTO_REPEAT_MODE_OFF}, on[] = {XCB_AUTO_REPEAT_MODE_DEFAULT};
    xcb_change_keyboard_control(recorder->connection(), XCB_KB_AUTO_REPEAT_MODE, off);
    struct RestoreRepeat {
        xcb_connection_t* c;
        const std::uint32_t* on;
        ~RestoreRepeat() {
            xcb_change_keyboard_control(c, XCB_KB_AUTO_REPEAT_MODE, on);
            xcb_flush(c);
        }
    } restore{recorder->connection(), on};
    mouse(InputEventType::leftMouseDown, 500, 500);
    flagsChanged(kControlRow.key, true, kControlRow.mask);
    key(kKeyA, true, kControlRow.mask);
    recorder->collectPresses(3);
    input.reset();
    const auto events = EventRecorder::withoutMotion(recorder->collectPresses(3));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, XCB_KEY_RELEASE);
    EXPECT_EQ(recorder->keysymName(events[0].detail), "Control_L");
    EXPECT_EQ(events[1].type, XCB_KEY_RELEASE);
    EXPECT_EQ(recorder->keysymName(events[1].detail), "a");
    EXPECT_EQ(events[2].type, XCB_BUTTON_RELEASE);
    EXPECT_EQ(events[2].detail, 1);
}

// Publishes an XSETTINGS manager with one integer setting, as a desktop's
// settings daemon does, for as long as it lives.
class XSettingsOwner {
public:
    XSettingsOwner(xcb_connection_t* c, int screen, std::uint32_t root, std::int32_t doubleClickMs)
        : c_(c), window_(xcb_generate_id(c)) {
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "Net/DoubleClickTime";
        std::vector<std::uint8_t> data = {0, 0, 0,
                                          0, 1, 0,
                                          0, 0, 1,
                                          0, 0, 0,  // LSB, serial, count
                                          0, 0, std::uint8_t(name.size()),
                                          0};
        data.insert(data.end(), name.begin(), name.end());
        data.resize(data.size() + (4 - name.size() % 4) % 4, 0);
        data.insert(data.end(), {0, 0, 0, 0});  // last change serial
        for (int i = 0; i < 4; ++i) {
            data.push_back(static_cast<std::uint8_t>(std::uint32_t(doubleClickMs) >> (8 * i)));
        }
        const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, settings, settings, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        xcb_set_selection_owner(c, window_, atom("_XSETTINGS_S" + std::to_string(screen)),
                                XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~XSettingsOwner() {
        xcb_destroy_window(c_, window_);  // gives up the selection
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }
    xcb_connection_t* c_;
    std::uint32_t window_;
};

TEST_F(X11InputEventsTest, DoubleClickIntervalComesFromXSettingsWhenPublished) {
    // Read on the injection thread: a change shows in a later answer.
    const auto becomes = [this](double seconds) {
        return eventually([&] { return input->doubleClickInterval() == seconds; });
    };
    EXPECT_EQ(input->doubleClickInterval(), 0.5) << "no settings manager on a bare server";
    {
        XSettingsOwner owner(recorder->connection(), recorder->screenNumber(), recorder->root(),
                             250);
        EXPECT_TRUE(becomes(0.25));
    }
    EXPECT_TRUE(becomes(0.5)) << "manager gone";
    {
        XSettingsOwner owner(recorder->connection(), recorder->screenNumber(), recorder->root(),
                             -7);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(input->doubleClickInterval(), 0.5) << "a nonsense value is not used";
        }
    }
    // Made while a manager publishes, the interval is there from the first answer.
    XSettingsOwner owner(recorder->connection(), recorder->screenNumber(), recorder->root(), 300);
    X11InputEvents fresh;
    EXPECT_DOUBLE_EQ(fresh.doubleClickInterval(), 0.3);
}

TEST(X11InputEventsWithoutServer, CreatesNothingAndReportsNoAccess) {
    int display = 4242;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
        ++display;
    }
    X11InputEvents input(":" + std::to_string(display));
    EXPECT_FALSE(input.preflightPostEventAccess());
    EXPECT_FALSE(input.requestPostEventAccess());
    EXPECT_EQ(input.createMouseEvent(InputEventType::mouseMoved, {1, 1}, MouseButton::left),
              nullptr);
    EXPECT_EQ(input.createKeyboardEvent(0, true), nullptr);
    EXPECT_EQ(input.createScrollWheelEvent(ScrollUnit::pixel, 2, 1, 1, 0), nullptr);
    EXPECT_EQ(input.pointerLocation(), std::nullopt);
    EXPECT_EQ(input.doubleClickInterval(), 0.5);
    input.post(InputEvent::keyboard(0, true));  // harmless
}

// Listens on a display's socket and never answers: a client's connection
// attempt there waits for the server's greeting for as long as it lasts.
class SilentDisplay {
public:
    explicit SilentDisplay(const std::string& displayName) {
        // The abstract socket is the one X clients on Linux try first.
        const std::string path = "/tmp/.X11-unix/X" + displayName.substr(1);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            listen(fd_, 16) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentDisplay() {
        for (int client : clients_) close(client);
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Takes the connections made so far and says how many there were in all.
    std::size_t connections() {
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) clients_.push_back(client);
        return clients_.size();
    }

private:
    int fd_ = -1;
    std::vector<int> clients_;
};

TEST(X11InputEventsReconnect, AServerThatNeverAnswersHoldsUpConstructionOnlyBriefly) {
    int display = 4300;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
        ++display;
    }
    const std::string name = ":" + std::to_string(display);
    std::optional<SilentDisplay> silent(std::in_place, name);
    ASSERT_TRUE(silent->ok());
    // Made on a thread of the test's own, so that a wait without end fails the test instead
    // of hanging it: the silent display goes away after 8 s, which ends any wait on it.
    std::unique_ptr<X11InputEvents> input;
    std::atomic<bool> made{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread making([&] {
        input = std::make_unique<X11InputEvents>(name);
        made = true;
    });
    eventually([&] { return made.load(); }, 8);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool madeInTime = made;
    if (!madeInTime) silent.reset();
    making.join();
    EXPECT_TRUE(madeInTime);
    EXPECT_LT(seconds, 5.0) << "waits about " << X11InputEvents::kFirstConnectWait.count()
                            << " ms for the first connection, not for ever";
    EXPECT_EQ(silent ? silent->connections() : 1u, 1u) << "the attempt reached the display";
    EXPECT_FALSE(input->preflightPostEventAccess());
    EXPECT_EQ(input->pointerLocation(), std::nullopt);
    EXPECT_EQ(input->doubleClickInterval(), 0.5);
    input.reset();  // with the attempt still waiting: it is cut off, not waited for
}

TEST(X11InputEventsCause, AServerWithoutXTestSaysSoAndAskingAgainCannotHelp) {
    testing::XServerProcess server({"-extension", "XTEST"});
    X11InputEvents input(server.displayName());
    EXPECT_FALSE(input.preflightPostEventAccess());
    EXPECT_FALSE(input.requestPostEventAccess());
    EXPECT_EQ(input.postEventProblem(),
              (AccessProblem{"This X server has no XTEST extension.", false}));
}

TEST(X11InputEventsReconnect, ALostServerIsReconnectedInTheBackgroundWithoutWaitingOnIt) {
    testing::XServerProcess server;
    X11InputEvents input(server.displayName());
    ASSERT_TRUE(input.preflightPostEventAccess()) << "no Xvfb on " << server.displayName();

    EXPECT_EQ(input.postEventProblem(), AccessProblem{});
    server.stop();
    EXPECT_TRUE(eventually([&] { return !input.preflightPostEventAccess(); }))
        << "noticed without posting anything";
    EXPECT_EQ(input.postEventProblem(), (AccessProblem{AccessText::xServerUnreachable, true}));
    EXPECT_EQ(input.createMouseEvent(InputEventType::mouseMoved, {1, 1}, MouseButton::left),
              nullptr);

    // Now the display answers no one: the attempts hang, the preflight does not,
    // and there is never more than one attempt at a time.
    std::optional<SilentDisplay> silent(std::in_place, server.displayName());
    ASSERT_TRUE(silent->ok());
    for (int i = 0; i < 500 && silent->connections() == 0; ++i) {
        EXPECT_FALSE(input.preflightPostEventAccess());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(silent->connections(), 1u) << "an attempt reaches the display";
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(input.preflightPostEventAccess());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(silent->connections(), 1u) << "no second attempt while the first runs";

    // The server comes back on the same display: a later preflight takes the
    // new connection, and it works.
    silent.reset();
    ASSERT_TRUE(server.start());
    bool back = false;
    for (int i = 0; i < 500 && !back; ++i) {
        back = input.preflightPostEventAccess();
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(back);
    auto move = input.createMouseEvent(InputEventType::mouseMoved, {321, 123}, MouseButton::left);
    ASSERT_NE(move, nullptr);
    input.post(*move);
    EXPECT_EQ(input.pointerLocation(), (EventPoint{321, 123}));
}

}  // namespace
}  // namespace deskling::platform

namespace deskling::platform {
namespace {

// A private server that the test freezes, with the test's own connection to look at it.
class FrozenServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = std::make_unique<X11InputEvents>(server.displayName());
        ASSERT_TRUE(input->preflightPostEventAccess()) << "no Xvfb on " << server.displayName();
        observer = xcb_connect(server.displayName().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(observer), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(observer)).data->root;
    }
    void TearDown() override {
        server.resume();
        input.reset();
        if (observer != nullptr) xcb_disconnect(observer);
    }

    void post(InputEventType type, EventPoint at) {
        if (auto event = input->createMouseEvent(type, at, MouseButton::left)) input->post(*event);
    }
    void key(std::uint16_t code, bool down) {
        if (auto event = input->createKeyboardEvent(code, down)) input->post(*event);
    }
    bool keyHeldOnServer() {
        auto* reply = xcb_query_keymap_reply(observer, xcb_query_keymap(observer), nullptr);
        bool held = false;
        for (std::size_t i = 0; reply != nullptr && i < std::size(reply->keys); ++i) {
            held = held || reply->keys[i] != 0;
        }
        std::free(reply);
        return held;
    }
    // Runs `burst` with the server frozen; returns how long it took. A burst that waits on
    // the server shows as a slow one, not as a hung test: the server is let go after 3 s.
    double frozenFor(const std::function<void()>& burst) {
        server.pause();
        std::atomic<bool> done{false};
        double seconds = 0;
        std::thread running([&] {
            const auto start = std::chrono::steady_clock::now();
            burst();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
        });
        eventually([&] { return done.load(); }, 3);
        server.resume();
        running.join();
        return seconds;
    }

    testing::XServerProcess server;
    std::unique_ptr<X11InputEvents> input;
    xcb_connection_t* observer = nullptr;
    std::uint32_t root = 0;
};

TEST_F(FrozenServerTest, InputToAFrozenServerNeverWaitsAndLandsOnceItRunsAgain) {
    post(InputEventType::mouseMoved, {100, 100});
    ASSERT_TRUE(eventually([&] { return serverPointer(observer, root) == EventPoint{100, 100}; }));

    // What the host does for each message: check access, read the pointer, move from there;
    // now and then a key stroke and a click, which read the double-click interval.
    EventPoint expected{100, 100};
    std::size_t largestBacklog = 0;
    const double seconds = frozenFor([&] {
        for (int i = 0; i < 5000; ++i) {
            ASSERT_TRUE(input->preflightPostEventAccess());
            const auto at = input->pointerLocation();
            ASSERT_TRUE(at.has_value());
            ASSERT_EQ(*at, expected) << "our own moves, fractions kept, while they wait";
            expected = {at->x + 0.05, at->y + 0.03};
            post(InputEventType::mouseMoved, expected);
            if (i % 100 == 0) {
                key(kKeyA, true);
                key(kKeyA, false);
                input->doubleClickInterval();
                post(InputEventType::leftMouseDown, expected);
                post(InputEventType::leftMouseUp, expected);
            }
            largestBacklog = std::max(largestBacklog, input->backlog());
        }
    });
    std::cout << "5000 messages to a frozen server in " << seconds * 1000 << " ms, backlog at most "
              << largestBacklog << "\n";
    EXPECT_LT(seconds, 1.0) << "every call returns without the server";
    EXPECT_LE(largestBacklog, X11InputQueue::kCapacity + 1) << "bounded";

    const EventPoint pixel{std::round(expected.x), std::round(expected.y)};
    EXPECT_EQ(pixel, (EventPoint{350, 250}));
    EXPECT_TRUE(eventually([&] { return serverPointer(observer, root) == pixel; }))
        << "the last move lands; the pointer is at " << serverPointer(observer, root).x << ", "
        << serverPointer(observer, root).y;
    EXPECT_TRUE(eventually([&] { return !keyHeldOnServer(); }));
}

TEST_F(FrozenServerTest, AReleaseDroppedFromAFullQueueLeavesNoKeyHeld) {
    // Strokes of key down, a move, key up: the queue fills on a key down, the move after it
    // still gets in, and the first event dropped is that key's release.
    const auto seconds = frozenFor([&] {
        for (int i = 0; i < 2000; ++i) {
            key(kKeyA, true);
            post(InputEventType::mouseMoved, {double(10 + i % 300), 20});
            key(kKeyA, false);
        }
        post(InputEventType::mouseMoved, {400, 300});  // a marker after everything
    });
    EXPECT_LT(seconds, 1.0);
    ASSERT_TRUE(eventually([&] { return serverPointer(observer, root) == EventPoint{400, 300}; }));
    EXPECT_FALSE(keyHeldOnServer()) << "what a dropped event would have released is let go of";
    EXPECT_EQ(input->backlog(), 0u);

    // Input goes on as before.
    key(kKeyA, true);
    EXPECT_TRUE(eventually([&] { return keyHeldOnServer(); }));
    key(kKeyA, false);
    EXPECT_TRUE(eventually([&] { return !keyHeldOnServer(); }));
}

}  // namespace
}  // namespace deskling::platform
