#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace deskling {
namespace {

using namespace std::string_view_literals;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<nothing>");
}

TEST(RemoteInputTest, DecodesValidInputs) {
    struct Case {
        std::string_view json;
        RemoteInput expected;
    };
    const std::vector<Case> cases = {
        {R"({"action":"move","x":3.5,"y":-2})", {RemoteInput::Action::move, 3.5, -2.0, {}, {}}},
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":36,"modifiers":["command","shift"]})",
         {RemoteInput::Action::keyPress, 0, 0, 36,
          std::vector{KeyboardModifier::command, KeyboardModifier::shift}}},
        {R"({"y":1e2,"x":-0.25,"action":"scroll","keyCode":null,"modifiers":null})",
         {RemoteInput::Action::scroll, -0.25, 100.0, {}, {}}},
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":0,"modifiers":[]})",
         {RemoteInput::Action::keyPress, 0, 0, 0, std::vector<KeyboardModifier>{}}},
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":65535})",
         {RemoteInput::Action::keyPress, 0, 0, 65535, {}}},
        {R"({"action":"buttonDown","x":18446744073709551615,"y":-9223372036854775808,"z":[1,{}]})",
         {RemoteInput::Action::buttonDown, 18446744073709551615.0, -9223372036854775808.0, {}, {}}},
        {R"( {"action":"rightClick","x":1,"y":2,"extra":null} )",
         {RemoteInput::Action::rightClick, 1, 2, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = RemoteInput::decode(bytesOf(c.json));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST(RemoteInputTest, RejectsInvalidInputsWhole) {
    const std::string_view cases[] = {
        R"({"action":"leftClick"})",  // x and y are required even for clicks
        R"({"action":"leftClick","x":1})",
        R"({"action":"tap","x":0,"y":0})",        // not an action
        R"({"action":"LeftClick","x":0,"y":0})",  // case-sensitive
        R"({"action":null,"x":0,"y":0})",         // required null
        R"({"action":1,"x":0,"y":0})",
        R"({"action":"move","x":"1","y":0})",  // doubles need numbers
        R"({"action":"move","x":true,"y":0})",
        R"({"action":"move","x":0,"y":1e400})",  // beyond the double range
        R"({"action":"keyPress","x":0,"y":0,"keyCode":70000})",
        R"({"action":"keyPress","x":0,"y":0,"keyCode":-1})",
        R"({"action":"keyPress","x":0,"y":0,"keyCode":36.0})",  // integers need JSON integers
        R"({"action":"keyPress","x":0,"y":0,"keyCode":"36"})",
        R"({"action":"keyPress","x":0,"y":0,"modifiers":["shift","meta"]})",
        R"({"action":"keyPress","x":0,"y":0,"modifiers":["Shift"]})",
        R"({"action":"keyPress","x":0,"y":0,"modifiers":[null]})",
        R"({"action":"keyPress","x":0,"y":0,"modifiers":[["shift"]]})",
        R"({"action":"keyPress","x":0,"y":0,"modifiers":"shift"})",
        R"([{"action":"move","x":0,"y":0}])",  // not an object
        R"("move")",
        R"(null)",
        R"()",
        R"({"action":"move","x":0,"y":0} {})",  // trailing data
        R"({"action":"move","x":0,"y":0,})",
        R"({"action":"move","x":NaN,"y":0})",
        "{\"action\":\"move\",\"x\":0,\"y\":0,\"n\":\"\xff\"}",  // invalid UTF-8
        // A zero byte after the object is trailing data too, not the end of the payload.
        "{\"action\":\"move\",\"x\":0,\"y\":0}\0{\"action\":\"tap\"}"sv,
        "{\"action\":\"move\",\"x\":0,\"y\":0}\0"sv,
    };
    for (const auto json : cases) {
        EXPECT_FALSE(RemoteInput::decode(bytesOf(json)).has_value()) << json;
    }
}

TEST(RemoteInputTest, EncodesInFieldOrderAndRoundTrips) {
    const RemoteInput input{RemoteInput::Action::keyPress, 1.5, -2, 36,
                            std::vector{KeyboardModifier::shift, KeyboardModifier::function}};
    const auto payload = input.encode();
    EXPECT_EQ(
        textOf(payload),
        R"({"action":"keyPress","x":1.5,"y":-2.0,"keyCode":36,"modifiers":["shift","function"]})");
    EXPECT_EQ(RemoteInput::decode(*payload), input);

    EXPECT_EQ(textOf(RemoteInput{RemoteInput::Action::leftClick, 0, 0, {}, {}}.encode()),
              R"({"action":"leftClick","x":0.0,"y":0.0})");
    EXPECT_FALSE((RemoteInput{RemoteInput::Action::move, NAN, 0, {}, {}}.encode().has_value()));
    EXPECT_FALSE(
        (RemoteInput{RemoteInput::Action::move, 0, INFINITY, {}, {}}.encode().has_value()));
}

TEST(EnumerationTest, StringsMatchTheTablesExactly) {
    const std::string_view actions[] = {"move",     "leftClick", "rightClick", "buttonDown",
                                        "buttonUp", "scroll",    "keyPress"};
    ASSERT_EQ(RemoteInput::allActions.size(), std::size(actions));
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        EXPECT_EQ(jsonString(RemoteInput::allActions[i]), actions[i]);
        EXPECT_EQ(remoteInputActionFromJSON(actions[i]), RemoteInput::allActions[i]);
    }
    const std::string_view modifiers[] = {"shift",   "control",  "option",
                                          "command", "capsLock", "function"};
    ASSERT_EQ(allKeyboardModifiers.size(), std::size(modifiers));
    for (std::size_t i = 0; i < std::size(modifiers); ++i) {
        EXPECT_EQ(jsonString(allKeyboardModifiers[i]), modifiers[i]);
        EXPECT_EQ(keyboardModifierFromJSON(modifiers[i]), allKeyboardModifiers[i]);
    }
    for (const auto text : {"", "Move", "move ", "CAPSLOCK", "meta", "fn"}) {
        EXPECT_FALSE(remoteInputActionFromJSON(text).has_value()) << text;
        EXPECT_FALSE(keyboardModifierFromJSON(text).has_value()) << text;
    }
}

TEST(DesktopHelloTest, EncodesOnlyPresentOptionalsAndRoundTrips) {
    const DesktopHello bare{1, "iPad", 2048, 1536, {}, {}};
    EXPECT_EQ(textOf(bare.encode()), R"({"version":1,"name":"iPad","width":2048,"height":1536})");
    EXPECT_EQ(DesktopHello::decode(*bare.encode()), bare);

    const DesktopHello full{
        1, "Ana’s \"desk\"\n", 1440, 900, "0D1F6A3C-6E4B-4A8A-9C1E-2B7F3D4E5A6B", true};
    EXPECT_EQ(textOf(full.encode()),
              "{\"version\":1,\"name\":\"Ana’s \\\"desk\\\"\\n\",\"width\":1440,\"height\":900,"
              "\"hostID\":\"0D1F6A3C-6E4B-4A8A-9C1E-2B7F3D4E5A6B\",\"supportsKeyboard\":true}");
    EXPECT_EQ(DesktopHello::decode(*full.encode()), full);

    EXPECT_FALSE((DesktopHello{1, "bad \xC3", 1, 1, {}, {}}.encode().has_value()));
}

TEST(DesktopHelloTest, DecodesByTheFieldRules) {
    struct Case {
        std::string_view json;
        std::optional<DesktopHello> expected;
    };
    const std::vector<Case> cases = {
        {R"({"version":1,"name":"iPhone","width":390,"height":844,"model":"x"})",
         DesktopHello{1, "iPhone", 390, 844, {}, {}}},
        {R"({"version":2,"name":"n","width":0,"height":-1})", DesktopHello{2, "n", 0, -1, {}, {}}},
        {R"({"version":1,"name":"n","width":1,"height":1,"hostID":null,"supportsKeyboard":null})",
         DesktopHello{1, "n", 1, 1, {}, {}}},
        {R"({"version":1,"name":"n","width":1,"height":1,"supportsKeyboard":false})",
         DesktopHello{1, "n", 1, 1, {}, false}},
        {R"({"version":9223372036854775807,"name":"","width":-9223372036854775808,"height":0})",
         DesktopHello{INT64_MAX, "", INT64_MIN, 0, {}, {}}},
        {R"({"version":1,"name":"\u00e9\ud83d\ude00","width":1,"height":1})",
         DesktopHello{1, "é😀", 1, 1, {}, {}}},
        {R"({"version":9223372036854775808,"name":"n","width":1,"height":1})", std::nullopt},
        {R"({"version":-9223372036854775809,"name":"n","width":1,"height":1})", std::nullopt},
        {R"({"version":1.0,"name":"n","width":1,"height":1})", std::nullopt},
        {R"({"version":1,"name":"n","width":1})", std::nullopt},
        {R"({"version":1,"name":null,"width":1,"height":1})", std::nullopt},
        {R"({"version":1,"name":5,"width":1,"height":1})", std::nullopt},
        {R"({"version":1,"name":"n","width":1,"height":1,"hostID":7})", std::nullopt},
        {R"({"version":1,"name":"n","width":1,"height":1,"supportsKeyboard":1})", std::nullopt},
        {R"({"version":1,"name":"n","width":1,"height":1,"supportsKeyboard":"true"})",
         std::nullopt},
        {R"({"Version":1,"name":"n","width":1,"height":1})", std::nullopt},
        {R"({"version":1,"name":"\ud800","width":1,"height":1})", std::nullopt},
        {"{\"version\":1,\"name\":\"n\",\"width\":1,\"height\":1}\0x"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(DesktopHello::decode(bytesOf(c.json)), c.expected);
    }
}

TEST(HostControlStatusTest, EncodesAndDecodes) {
    const HostControlStatus allowed{true, 42, {}};
    EXPECT_EQ(textOf(allowed.encode()), R"({"inputAllowed":true,"receivedInputCount":42})");
    EXPECT_EQ(HostControlStatus::decode(*allowed.encode()), allowed);

    const HostControlStatus blocked{false, 0, "Accessibility"};
    EXPECT_EQ(textOf(blocked.encode()),
              R"({"inputAllowed":false,"receivedInputCount":0,"permissionName":"Accessibility"})");
    EXPECT_EQ(HostControlStatus::decode(*blocked.encode()), blocked);

    for (const std::string_view json : {
             R"({"inputAllowed":1,"receivedInputCount":0})",
             R"({"inputAllowed":true,"receivedInputCount":0.5})",
             R"({"inputAllowed":true})",
             R"({"inputAllowed":true,"receivedInputCount":0,"permissionName":false})",
         }) {
        EXPECT_FALSE(HostControlStatus::decode(bytesOf(json)).has_value()) << json;
    }
}

}  // namespace
}  // namespace deskling
