#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace deskling {
namespace {

using namespace std::string_literals;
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

TEST(RemoteInputTest, NumbersBeyondTheDoubleRangeReadAsInfinityWithoutLooseningTheRest) {
    constexpr double inf = INFINITY;
    const std::string huge = "1" + std::string(400, '0');
    struct Case {
        std::string json;
        std::optional<RemoteInput> expected;
    };
    const auto move = [](double x, double y) {
        return RemoteInput{RemoteInput::Action::move, x, y, {}, {}};
    };
    const std::vector<Case> cases = {
        {R"({"action":"move","x":1e400,"y":0})", move(inf, 0)},
        {R"({"action":"move","x":-1e400,"y":-1E+999})", move(-inf, -inf)},
        {R"({"action":"move","x":1e400,"y":1e-400})", move(inf, 0)},  // underflow is zero
        {R"({"action":"move","x":)" + huge + R"(,"y":-)" + huge + "}", move(inf, -inf)},
        // Number-like text in strings and keys, escaped quotes and other numbers around.
        {R"({"1e999":"\"2e999\\","action":"move","m":[1e500,"\\\"",-0,{"a":3e400}],"x":17,)"
         R"("y":2.5e308})",
         move(17, inf)},
        {"\xEF\xBB\xBF{\"action\":\"move\",\"x\":1e400,\"y\":0}", move(inf, 0)},
        // Every other rule still holds.
        {R"({"action":"move","x":"1e400","y":1e400})", std::nullopt},  // a string stays one
        {R"({"action":"move","x":1e400,"y":"-1e400"})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":0} {})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":0,})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":0)", std::nullopt},
        {R"({"action":"move","x":1e400 "y":0})", std::nullopt},
        {R"({"action":"move","x":1e400.5,"y":0})", std::nullopt},
        {R"({"action":"move","x":--1e400,"y":0})", std::nullopt},
        {R"({"action":"move","x":+1e400,"y":0})", std::nullopt},
        {R"({"action":"move","x":01e400,"y":0})", std::nullopt},
        {R"({"action":"move","x":1e400e1,"y":0})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":NaN})", std::nullopt},
        {R"({"action":"move","x":Infinity,"y":1e400})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":0,"s":"\q"})", std::nullopt},
        {R"({"action":"move","x":1e400,"y":0,"s":"1e400)", std::nullopt},
        {R"({"action":"move","x":1e400,"y":tru})", std::nullopt},
        {"{\"action\":\"move\",\"x\":1e400,\"y\":0,\"s\":\"\xff\"}", std::nullopt},
        {"{\"action\":\"move\",\"x\":1e400,\"y\":0,\"s\":\"\x01\"}", std::nullopt},
        {"{\"action\":\"move\",\"x\":1e400,\"y\":0}\0"s, std::nullopt},
        {R"([{"action":"move","x":1e400,"y":0}])", std::nullopt},
        {R"(1e400)", std::nullopt},
        // Integer fields take no number beyond their range, however it is written.
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":1e400})", std::nullopt},
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":)" + huge + "}", std::nullopt},
        {R"({"action":"keyPress","x":1e400,"y":0,"keyCode":99999999999999999999})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 120));
        EXPECT_EQ(RemoteInput::decode(bytesOf(c.json)), c.expected);
    }
    for (const std::string& json : std::vector<std::string>{
             R"({"version":1e400,"name":"n","width":1,"height":1})",
             R"({"version":1,"name":"n","width":)" + huge + R"(,"height":1})",
             R"({"version":1,"name":"n","width":1,"height":99999999999999999999})",
         }) {
        EXPECT_FALSE(DesktopHello::decode(bytesOf(json)).has_value()) << json;
    }
    for (const std::string_view json : {
             R"({"inputAllowed":true,"receivedInputCount":-1e400})",
             R"({"inputAllowed":true,"receivedInputCount":0,"permissionName":1e400})",
         }) {
        EXPECT_FALSE(HostControlStatus::decode(bytesOf(json)).has_value()) << json;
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
