#include "platform/keys/mac_keycode_table.h"
#include "platform/x11/x_key_codes.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

namespace deskling::platform {
namespace {

TEST(MacKeycodeTable, CoversEveryDefinedKeyBelow127ExceptFn) {
    // Codes that name no key on any Apple keyboard, and Fn, which X cannot press.
    const std::set<int> absent = {0x34, 0x3F, 0x42, 0x44, 0x46, 0x4D, 0x6C, 0x70};
    int previous = -1;
    for (const MacKeyPosition& key : macKeyPositions()) {
        EXPECT_GT(key.macKeyCode, previous) << "table must be sorted and unique";
        previous = key.macKeyCode;
        EXPECT_LE(key.evdevCode + 8, 255) << key.macKeyCode;
        ASSERT_NE(key.xkbKeyName, nullptr);
    }
    for (int code = 0; code <= 130; ++code) {
        const bool expected = code <= 126 && !absent.contains(code);
        EXPECT_EQ(findMacKeyPosition(static_cast<std::uint16_t>(code)) != nullptr, expected)
            << code;
    }
}

TEST(MacKeycodeTable, MapsByPhysicalPosition) {
    struct Case {
        std::uint16_t mac;
        std::uint16_t evdev;
        const char* name;
    } cases[] = {
        {0, 30, "AC01"},    // A
        {12, 16, "AD01"},   // Q
        {10, 86, "LSGT"},   // ISO section key
        {36, 28, "RTRN"},   // Return
        {51, 14, "BKSP"},   // Delete (backspace)
        {55, 125, "LMTA"},  // Command
        {54, 126, "RMTA"},  // right Command
        {56, 42, "LFSH"},   // Shift
        {57, 58, "CAPS"},   // Caps Lock
        {58, 56, "LALT"},   // Option
        {59, 29, "LCTL"},   // Control
        {114, 110, "INS"},  // Help is Insert, as Apple's PC-layout keyboards send it
        {117, 111, "DEL"},  // forward delete
        {126, 103, "UP"},
    };
    for (const Case& c : cases) {
        const MacKeyPosition* key = findMacKeyPosition(c.mac);
        ASSERT_NE(key, nullptr) << c.mac;
        EXPECT_EQ(key->evdevCode, c.evdev) << c.mac;
        EXPECT_STREQ(key->xkbKeyName, c.name) << c.mac;
    }
}

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

std::unique_ptr<xkb_keymap, KeymapDeleter> compileKeymap(const char* rules, const char* model) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{rules, model, "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return std::unique_ptr<xkb_keymap, KeymapDeleter>(keymap);
}

// Every key name in the table exists in the keymap that X servers load today,
// at the evdev code's X key code: the two sources agree.
TEST(XKeyCodes, EveryPositionResolvesInTheEvdevKeymap) {
    auto keymap = compileKeymap("evdev", "pc105");
    ASSERT_NE(keymap, nullptr) << "xkeyboard-config data missing";
    const XKeyCodes codes(keymap.get());
    for (const MacKeyPosition& key : macKeyPositions()) {
        EXPECT_EQ(codes.find(key.macKeyCode), key.evdevCode + 8)
            << key.macKeyCode << " " << key.xkbKeyName;
    }
    EXPECT_EQ(codes.find(0x3F), 0) << "Fn has no X key";
    EXPECT_EQ(codes.find(0x34), 0);
    EXPECT_EQ(codes.find(1000), 0);
}

// A server with the older PC keycodes puts many keys elsewhere; looking keys up
// by name still finds them where that server has them.
TEST(XKeyCodes, FollowsTheServersKeyNamesNotTheEvdevOffset) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const char* source = R"(xkb_keymap {
        xkb_keycodes { <AC01> = 38; <UP> = 98; <DELE> = 107; <LWIN> = 115; alias <LMTA> = <LWIN>; };
        xkb_types { include "basic" };
        xkb_compat { include "basic" };
        xkb_symbols { key <AC01> { [ a, A ] }; };
    };)";
    xkb_keymap* raw = xkb_keymap_new_from_string(context, source, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(raw);
    ASSERT_NE(keymap, nullptr);
    const XKeyCodes codes(keymap.get());
    EXPECT_EQ(codes.find(0), 38);     // A
    EXPECT_EQ(codes.find(126), 98);   // up arrow, 111 under evdev
    EXPECT_EQ(codes.find(117), 107);  // forward delete through its evdev spelling
    EXPECT_EQ(codes.find(55), 115);   // Command through the alias
    EXPECT_EQ(codes.find(1), 0);      // S: this server has no such key
    EXPECT_EQ(XKeyCodes().find(0), 0);
    EXPECT_EQ(XKeyCodes(nullptr).find(0), 0);
}

}  // namespace
}  // namespace deskling::platform
