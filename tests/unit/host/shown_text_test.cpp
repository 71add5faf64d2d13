#include <gtest/gtest.h>

#include <string>

#include "host/shown_text.h"
#include "host_fixture.h"

namespace deskling::testing {
namespace {

TEST(ShownText, RemovesWhatCouldTakeOverATerminalAndKeepsOrdinaryText) {
    struct Case {
        const char* why;
        std::string in;
        std::string shown;
    };
    const Case cases[] = {
        {"typographic apostrophe", "Anna\u2019s iPhone", "Anna\u2019s iPhone"},
        {"emoji with a ZWJ sequence and a skin tone",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD"},
        {"CJK and combining marks", "\u5C0F\u660E\u7684 iPad e\u0301",
         "\u5C0F\u660E\u7684 iPad e\u0301"},
        {"right-to-left script keeps its letters", "\u05D0\u05D1\u05D2 iPad",
         "\u05D0\u05D1\u05D2 iPad"},
        {"escape sequences lose their ESC", "\x1b[2J\x1b[HPad\x1b]0;owned\x07", "[2J[HPad]0;owned"},
        {"a forged line starts no line", "Pad\nPairing code: AAAA-BBBB-CCCC",
         "Pad Pairing code: AAAA-BBBB-CCCC"},
        {"CR, CRLF, tabs and Unicode breaks are one blank each",
         "a\rb\r\nc\td\u2028e\u2029f\u0085g", "a b c d e f g"},
        {"no blank at either end or beside a blank", "\n Pad \r\n", " Pad "},
        {"other C0, DEL and C1", std::string("a\0b\x01\x7f", 5) + "\u0080\u009bc", "abc"},
        {"overrides and embeddings", "\u202Eenohp\u202C \u202A\u202B\u202Dx", "enohp x"},
        {"isolates and marks", "\u2066a\u2067b\u2068c\u2069\u200Ed\u200Fe\u061C", "abcde"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownText(c.in), c.shown) << c.why;
    }
}

TEST(ShownText, ANameIsCleanedBeforeItIsCutAndNeverLeftBlank) {
    // Controls do not use up the 80 characters: every letter after them still counts.
    std::string name;
    std::string expected;
    for (int i = 0; i < 90; ++i) {
        name += "\x1b\u202E" + std::string(1, char('a' + i % 26));
        if (i < 80) expected += char('a' + i % 26);
    }
    EXPECT_EQ(shownName(name, 80, "iPhone or iPad"), expected);

    for (const std::string blank : {"", "\n\r\t", "\x1b\u202E\u2066", "   "}) {
        EXPECT_EQ(shownName(blank, 80, "iPhone or iPad"), "iPhone or iPad");
    }
}

TEST_F(HostTest, AHelloNameIsShownWithoutItsControls) {
    share();
    auto device = connect();
    send(*device, PacketKind::hello,
         R"({"version":1,"name":"\u001b[2JPad\nPairing code: AAAA\u202e","width":0,"height":0})");
    EXPECT_EQ(host->peerName(), "[2JPad Pairing code: AAAA");
    send(*device, PacketKind::hello, R"({"version":1,"name":"\u001b\n","width":0,"height":0})");
    EXPECT_EQ(host->peerName(), "iPhone or iPad");
    EXPECT_TRUE(host->isConnected());
}

}  // namespace
}  // namespace deskling::testing
