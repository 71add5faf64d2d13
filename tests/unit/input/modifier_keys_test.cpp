#include "platform/keys/modifier_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace deskling::platform {
namespace {

using Kind = ModifierStroke::Kind;
using Strokes = std::vector<ModifierStroke>;

constexpr std::uint16_t kShift = 56, kRightShift = 60, kCommand = 55, kControl = 59,
                        kOption = 58, kCapsLock = 57, kFunction = 63;

TEST(ModifierKeys, ShiftThenCommandPressInOrderAndReleaseInReverse) {
    ModifierKeys keys;
    const EventFlags shift = EventFlag::shift, both = EventFlag::shift | EventFlag::command;
    EXPECT_EQ(keys.change(shift, kShift, false), (Strokes{{kShift, Kind::press}}));
    EXPECT_EQ(keys.change(both, kCommand, false), (Strokes{{kCommand, Kind::press}}));
    EXPECT_EQ(keys.held(), both);
    EXPECT_EQ(keys.change(both, 0, false), Strokes{}) << "nothing changes, nothing pressed";
    EXPECT_EQ(keys.change(shift, kCommand, false), (Strokes{{kCommand, Kind::release}}));
    EXPECT_EQ(keys.change(0, kShift, false), (Strokes{{kShift, Kind::release}}));
    EXPECT_EQ(keys.held(), 0u);
}

TEST(ModifierKeys, SeveralFlagsAtOnceFollowControlOptionShiftCommandOrder) {
    ModifierKeys keys;
    const EventFlags all = EventFlag::command | EventFlag::shift | EventFlag::alternate |
                           EventFlag::control;
    EXPECT_EQ(keys.change(all, 0, false),
              (Strokes{{kControl, Kind::press}, {kOption, Kind::press}, {kShift, Kind::press},
                       {kCommand, Kind::press}}));
    EXPECT_EQ(keys.releaseAll(),
              (Strokes{{kCommand, Kind::release}, {kShift, Kind::release}, {kOption, Kind::release},
                       {kControl, Kind::release}}));
}

TEST(ModifierKeys, RightHandKeyIsPressedAndReleasedAsItself) {
    ModifierKeys keys;
    EXPECT_EQ(keys.change(EventFlag::shift, kRightShift, false), (Strokes{{kRightShift, Kind::press}}));
    // The release names the key too, but whatever it names, the held key goes up.
    EXPECT_EQ(keys.change(0, kShift, false), (Strokes{{kRightShift, Kind::release}}));
}

TEST(ModifierKeys, CapsLockIsRestoredToTheStateItWasFoundIn) {
    {
        ModifierKeys keys;  // lock off: turn on for the stroke, then off again
        EXPECT_EQ(keys.change(EventFlag::alphaShift, kCapsLock, false),
                  (Strokes{{kCapsLock, Kind::tap}}));
        EXPECT_EQ(keys.change(0, kCapsLock, true), (Strokes{{kCapsLock, Kind::tap}}));
    }
    {
        ModifierKeys keys;  // lock already on: leave it alone both ways
        EXPECT_EQ(keys.change(EventFlag::alphaShift, kCapsLock, true), Strokes{});
        EXPECT_EQ(keys.change(0, kCapsLock, true), Strokes{});
    }
    {
        ModifierKeys keys;  // releasing everything also restores the lock
        keys.change(EventFlag::alphaShift, kCapsLock, false);
        EXPECT_EQ(keys.releaseAll(), (Strokes{{kCapsLock, Kind::tap}}));
        EXPECT_EQ(keys.releaseAll(), Strokes{});
    }
}

TEST(ModifierKeys, FunctionFlagHasNoKey) {
    ModifierKeys keys;
    EXPECT_EQ(keys.change(EventFlag::secondaryFunction, kFunction, false), Strokes{});
    EXPECT_EQ(keys.change(EventFlag::secondaryFunction | EventFlag::shift, kShift, false),
              (Strokes{{kShift, Kind::press}}));
    EXPECT_EQ(keys.change(0, kFunction, false), (Strokes{{kShift, Kind::release}}));
}

}  // namespace
}  // namespace deskling::platform
