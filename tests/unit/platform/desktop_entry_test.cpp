#include "platform/xdg/desktop_entry.h"

#include <gtest/gtest.h>

namespace deskling::platform::xdg {
namespace {

TEST(DesktopEntryTest, ExecValuesAreQuotedAndEscapedOnlyWhereTheRulesAsk) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/deskling-host", "/usr/bin/deskling-host"},
        {"/opt/My Apps/deskling-host", R"("/opt/My Apps/deskling-host")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/$HOME/x", R"("/opt/\\$HOME/x")"},
        {"/opt/`x`", R"("/opt/\\`x\\`")"},
        // One backslash in the path is written four times.
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/x", "/opt/100%%/x"},
        {"/opt/50% off/x", R"("/opt/50%% off/x")"},
        {"/opt/tab\there", R"("/opt/tab\there")"},
        {"/opt/new\nline", R"("/opt/new\nline")"},
        {"/opt/it's;(x)", R"e("/opt/it's;(x)")e"},
        {"/opt/caf\xc3\xa9/x", "/opt/caf\xc3\xa9/x"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        auto value = execValueFor(path);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, expected);
        EXPECT_EQ(programOfExecValue(*value), path);
    }
}

TEST(DesktopEntryTest, PathsADesktopEntryCannotCarryAreRefused) {
    for (std::string path :
         {std::string("/opt/\xff/x"), std::string("/opt/\xc0\xaf"), std::string("/opt/bell\a"),
          std::string("/opt/nul\0x", 10), std::string()}) {
        EXPECT_EQ(execValueFor(path), std::nullopt) << path;
    }
}

TEST(DesktopEntryTest, ProgramOfExecValueReadsTheFirstArgumentAndRejectsMalformedOnes) {
    EXPECT_EQ(programOfExecValue("/usr/bin/deskling-host --flag"), "/usr/bin/deskling-host");
    EXPECT_EQ(programOfExecValue(R"("/opt/a b" %U)"), "/opt/a b");
    EXPECT_EQ(programOfExecValue(R"(\s/opt/x)"), "/opt/x");
    for (std::string_view malformed :
         {R"("/opt/unterminated)", R"("/opt/\\q")", "/opt/%U", R"("/opt/x"y)", "", "   "}) {
        EXPECT_EQ(programOfExecValue(malformed), std::nullopt) << malformed;
    }
}

TEST(DesktopEntryTest, KeysComeFromTheDesktopEntryGroupAndTheLastOccurrenceWins) {
    auto keys = desktopEntryKeys(
        "# comment\n"
        "[Other Group]\nExec=/elsewhere\n"
        "[Desktop Entry]\r\n"
        "Exec = /usr/bin/deskling-host \r\n"
        "Hidden=false\n"
        "Hidden=true\n"
        "no equals sign\n"
        "[Desktop Action x]\nExec=/action\n");
    EXPECT_EQ(keys.at("Exec"), "/usr/bin/deskling-host");
    EXPECT_EQ(keys.at("Hidden"), "true");
    EXPECT_EQ(keys.size(), 2u);
}

}  // namespace
}  // namespace deskling::platform::xdg
