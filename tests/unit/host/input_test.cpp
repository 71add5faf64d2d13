#include "host_fixture.h"

namespace deskling::testing {
namespace {

using platform::EventFlags;
using platform::EventPoint;
using platform::InputEvent;
using platform::InputEventType;
using platform::MouseButton;
using Action = RemoteInput::Action;

// A device streaming from a 1440 x 900 display at (0, 0), pointer at (100, 100).
class InputTest : public HostTest {
protected:
    std::shared_ptr<FakeConnection> device;

    void SetUp() override {
        HostTest::SetUp();
        share();
        device = connect();
    }
    void act(RemoteInput message) {
        input.posted.clear();
        sendInput(*device, message);
    }
    void act(Action action, double x = 0, double y = 0) { act(inputOf(action, x, y)); }
    static RemoteInput key(std::uint16_t code, std::vector<KeyboardModifier> modifiers = {}) {
        RemoteInput message = inputOf(Action::keyPress);
        message.keyCode = code;
        message.modifiers = std::move(modifiers);
        return message;
    }
};

TEST_F(InputTest, TheGateDropsWholeMessagesItCannotTrust) {
    struct Case {
        const char* x;
        const char* y;
        bool posts;
    };
    // 1e400 overflows a double: it arrives as infinity and must not move anything.
    const Case cases[] = {{"2000.0", "-2000", true},
                          {"2000.5", "0", false},
                          {"0", "-2000.5", false},
                          {"1e400", "0", false},
                          {"0", "-1e400", false}};
    for (Action action : {Action::move, Action::leftClick, Action::scroll}) {
        for (const Case& c : cases) {
            const std::string text = "{\"action\":\"" + std::string(jsonString(action)) +
                                     "\",\"x\":" + c.x + ",\"y\":" + c.y + "}";
            input.posted.clear();
            send(*device, PacketKind::input, text);
            EXPECT_EQ(!input.posted.empty(), c.posts) << text;
        }
    }
    // A key press is gated too, and so is everything without input control or a display.
    input.allowed = false;
    act(key(0));
    EXPECT_TRUE(input.posted.empty());
    input.allowed = true;
    displays.bounds.clear();
    act(key(0));
    EXPECT_TRUE(input.posted.empty());
}

TEST_F(InputTest, MovesApplyTheGainAndStayOnTheDisplay) {
    act(Action::move, 10, 0);
    ASSERT_EQ(input.posted.size(), 1u);
    EXPECT_EQ(input.posted[0],
              InputEvent::mouse(InputEventType::mouseMoved, {117, 100}, MouseButton::left));
    act(Action::move, 2000, 2000);
    EXPECT_EQ(input.posted[0].location(), (EventPoint{1439, 899}));
    act(Action::move, -2000, -2000);
    EXPECT_EQ(input.posted[0].location(), (EventPoint{0, 0}));
}

TEST_F(InputTest, APointerOnAnotherDisplayIsBroughtOntoTheSharedOne) {
    input.pointer = EventPoint{2500, 300};
    act(Action::leftClick);
    ASSERT_EQ(input.posted.size(), 2u);
    EXPECT_EQ(input.posted[0].location(), (EventPoint{1439, 300}));
    input.pointer.reset();  // unreadable: the centre of the display
    act(Action::rightClick);
    EXPECT_EQ(input.posted[0].location(), (EventPoint{720, 450}));
    EXPECT_EQ(input.posted[0].button(), MouseButton::right);
}

TEST_F(InputTest, QuickClicksCountOneTwoOneAndFarClicksStayOne) {
    auto clickStates = [&] {
        std::vector<std::int64_t> states;
        for (const auto& e : input.posted) states.push_back(e.clickState());
        return states;
    };
    act(Action::leftClick);
    EXPECT_EQ(clickStates(), (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(input.posted[0].type(), InputEventType::leftMouseDown);
    EXPECT_EQ(input.posted[1].type(), InputEventType::leftMouseUp);
    queue.advance(0.5);  // exactly the interval: still a double click
    act(Action::leftClick);
    EXPECT_EQ(clickStates(), (std::vector<std::int64_t>{2, 2}));
    act(Action::leftClick);
    EXPECT_EQ(clickStates(), (std::vector<std::int64_t>{1, 1}));

    input.pointer = EventPoint{105, 100};  // 5 points away: not a double click
    act(Action::leftClick);
    EXPECT_EQ(clickStates(), (std::vector<std::int64_t>{1, 1}));
    queue.advance(0.6);
    act(Action::leftClick);
    EXPECT_EQ(clickStates(), (std::vector<std::int64_t>{1, 1}));
}

TEST_F(InputTest, ADragIsDownDraggedUpAndALoneButtonUpPostsNothing) {
    act(Action::buttonUp);
    EXPECT_TRUE(input.posted.empty());

    std::vector<InputEventType> types;
    for (Action a : {Action::buttonDown, Action::move, Action::buttonUp}) {
        act(a, 3, 0);
        for (const auto& e : input.posted) types.push_back(e.type());
    }
    EXPECT_EQ(types, (std::vector<InputEventType>{InputEventType::leftMouseDown,
                                                  InputEventType::leftMouseDragged,
                                                  InputEventType::leftMouseUp}));
    act(Action::buttonUp);
    EXPECT_TRUE(input.posted.empty());
}

TEST_F(InputTest, ScrollingRoundsHalvesAwayFromZeroWithoutGain) {
    act(Action::scroll, 0.5, -2.5);
    ASSERT_EQ(input.posted.size(), 1u);
    EXPECT_EQ(input.posted[0], InputEvent::scrollWheel(platform::ScrollUnit::pixel, 2, -3, 1, 0));
}

TEST_F(InputTest, KeysUpTo126ArePressedWithTheirModifiersInTableOrder) {
    act(key(127));
    EXPECT_TRUE(input.posted.empty());
    act(key(126));
    EXPECT_EQ(input.posted.size(), 2u);

    act(key(8, {KeyboardModifier::command, KeyboardModifier::shift, KeyboardModifier::command}));
    struct Expected {
        InputEventType type;
        std::uint16_t key;
        EventFlags flags;
    };
    const std::vector<Expected> expected = {
        {InputEventType::flagsChanged, 56, 0x20000}, {InputEventType::flagsChanged, 55, 0x120000},
        {InputEventType::keyDown, 8, 0x120000},      {InputEventType::keyUp, 8, 0x120000},
        {InputEventType::flagsChanged, 55, 0x20000}, {InputEventType::flagsChanged, 56, 0},
    };
    ASSERT_EQ(input.posted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(input.posted[i].type(), expected[i].type) << i;
        EXPECT_EQ(input.posted[i].keyCode(), expected[i].key) << i;
        EXPECT_EQ(input.posted[i].flags(), expected[i].flags) << i;
    }
}

TEST_F(InputTest, AnEventThatCannotBeMadeIsSkippedButTheStateStillChanges) {
    input.failCreation = true;
    act(Action::buttonDown);
    EXPECT_TRUE(input.posted.empty());
    input.failCreation = false;
    act(Action::move, 1, 0);
    EXPECT_EQ(input.posted.at(0).type(), InputEventType::leftMouseDragged);
}

}  // namespace
}  // namespace deskling::testing
