// /etc/machine-info is read the way systemd's hostnamed reads it.
#include "platform/desktop/machine_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace deskling {
namespace {

using platform::desktop::environmentFileValue;
using platform::desktop::prettyHostnameFromMachineInfo;

TEST(MachineInfo, ValuesFollowTheShellStyleQuotingAndEscapes) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"PRETTY_HOSTNAME=Den\n", "Den"},
        {"PRETTY_HOSTNAME=Kitchen Laptop  \t\n", "Kitchen Laptop"},  // trailing blanks dropped
        {"  PRETTY_HOSTNAME  =   Den", "Den"},                       // no final line break
        {"PRETTY_HOSTNAME=\"Anna's \\\"Mac\\\"\"\n", "Anna's \"Mac\""},
        {"PRETTY_HOSTNAME=\"a\\$b\\`c\\\\d\\ne\"", "a$b`c\\d\\ne"},  // other escapes stay
        {"PRETTY_HOSTNAME='it''s \"x\" \\n'", "its \"x\" \\n"},      // literal, adjacent parts
        {"PRETTY_HOSTNAME=\"  spaced  \"  \n", "  spaced  "},
        {"PRETTY_HOSTNAME=Den\\ \\\"\n", "Den \""},
        {"PRETTY_HOSTNAME=Long\\\nName\n", "LongName"},  // joined lines
        {"PRETTY_HOSTNAME=\"Long\\\nName\"", "LongName"},
        {"PRETTY_HOSTNAME=\"two\nlines\"", "two\nlines"},
        {"PRETTY_HOSTNAME=unterminated \"quote", "unterminated \"quote"},
        {"PRETTY_HOSTNAME=\"unterminated", "unterminated"},
        {"PRETTY_HOSTNAME=", ""},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},  // the last one wins
        {"# PRETTY_HOSTNAME=Commented\n; PRETTY_HOSTNAME=Also\n", std::nullopt},
        {"# a comment \\\nPRETTY_HOSTNAME=ContinuedComment\n", std::nullopt},
        {"ICON_NAME=computer-laptop\nCHASSIS=laptop\n", std::nullopt},
        {"PRETTY_HOSTNAME_X=Other\nXPRETTY_HOSTNAME=Other\n", std::nullopt},
        {"PRETTY_HOSTNAME\nCHASSIS=laptop\n", std::nullopt},  // no '=': sets nothing
        {"\r\nCHASSIS=vm\r\nPRETTY_HOSTNAME=Crlf\r\n", "Crlf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(environmentFileValue(c.text, "PRETTY_HOSTNAME"), c.expected) << c.text;
    }
}

TEST(MachineInfo, PrettyNameMustBeShowable) {
    EXPECT_EQ(prettyHostnameFromMachineInfo("PRETTY_HOSTNAME=\"Zoë’s Laptop\"\n"), "Zoë’s Laptop");
    for (const char* text : {
             "PRETTY_HOSTNAME=\n",
             "PRETTY_HOSTNAME=\"two\nlines\"\n",
             "PRETTY_HOSTNAME=\"tab\there\"\n",
             "PRETTY_HOSTNAME=bad\xff utf8\n",
             "PRETTY_HOSTNAME=overlong\xc0\xaf\n",
             "PRETTY_HOSTNAME=surrogate\xed\xa0\x80\n",
             "PRETTY_HOSTNAME=cut\xe2\x80\n",
         }) {
        EXPECT_EQ(prettyHostnameFromMachineInfo(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace deskling
