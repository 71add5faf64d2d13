#include "protocol/pairing_code.h"

#include <gtest/gtest.h>

#include <set>

namespace deskling {
namespace {

namespace fp = FerrowickProtocol;

TEST(PairingCodeTest, AlphabetIsLettersWithoutIAndOThenDigitsTwoToNine) {
    EXPECT_EQ(fp::codeAlphabet, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    EXPECT_EQ(std::set<char>(fp::codeAlphabet.begin(), fp::codeAlphabet.end()).size(), 32u);
}

TEST(PairingCodeTest, EachCharacterIsTheTopFiveBitsOfItsDraw) {
    EXPECT_EQ(fp::codeCharacter(0), 'A');
    EXPECT_EQ(fp::codeCharacter(0x07FF'FFFF'FFFF'FFFFull), 'A');
    EXPECT_EQ(fp::codeCharacter(0x0800'0000'0000'0000ull), 'B');
    EXPECT_EQ(fp::codeCharacter(0x8000'0000'0000'0000ull), fp::codeAlphabet[16]);
    EXPECT_EQ(fp::codeCharacter(0xFFFF'FFFF'FFFF'FFFFull), '9');
}

TEST(PairingCodeTest, NewCodesHaveTheDisplayFormAndAreValid) {
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 500; ++i) {
        const std::string code = fp::newCode();
        ASSERT_EQ(code.size(), 14u) << code;
        for (std::size_t at = 0; at < code.size(); ++at) {
            if (at == 4 || at == 9) {
                EXPECT_EQ(code[at], '-') << code;
            } else {
                EXPECT_NE(fp::codeAlphabet.find(code[at]), std::string_view::npos) << code;
                used.insert(code[at]);
            }
        }
        EXPECT_TRUE(fp::validCode(code)) << code;
        EXPECT_EQ(fp::normalizedCode(code).size(), 12u);
        seen.insert(code);
    }
    // 2^60 codes: a repeat among 500 would mean a broken random source.
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(used.size(), 32u);  // 6000 draws reach every entry
}

TEST(PairingCodeTest, NormalizesTypedCodes) {
    struct Case {
        std::string_view typed;
        std::string_view normalized;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ABCD-EFGH-JK23", "ABCDEFGHJK23", true},
        {"  abcd efgh-jk23 ", "ABCDEFGHJK23", true},
        {"abcdefghjk23", "ABCDEFGHJK23", true},
        {"AB-CDEF-GHJ--K23-", "ABCDEFGHJK23", true},
        {"ABCD\tEFGH\nJK23", "ABCDEFGHJK23", true},
        {"ABCD\r\nEFGH\r\nJK23", "ABCDEFGHJK23", true},
        // Other White_Space: NEL, no-break space, line separator, ideographic space.
        {"ABCD\u0085EFGH\u00A0JK\u202823\u3000", "ABCDEFGHJK23", true},
        // Not White_Space: zero-width space, Mongolian vowel separator, byte order mark.
        {"ABCD\u200BEFGHJK23", "ABCD\u200BEFGHJK23", false},
        {"ABCD\u180EEFGHJK23", "ABCD\u180EEFGHJK23", false},
        {"\uFEFFABCDEFGHJK23", "\uFEFFABCDEFGHJK23", false},
        {"ABCD-EFGH-JK2", "ABCDEFGHJK2", false},
        {"ABCD-EFGH-JK234", "ABCDEFGHJK234", false},
        {"ABCD-EFGH-JK2I", "ABCDEFGHJK2I", false},
        {"ABCD-EFGH-JK2O", "ABCDEFGHJK2O", false},
        {"ABCD-EFGH-JK20", "ABCDEFGHJK20", false},
        {"ABCD-EFGH-JK21", "ABCDEFGHJK21", false},
        {"ABCD.EFGH.JK23", "ABCD.EFGH.JK23", false},
        {"ABCD_EFGH_JK23", "ABCD_EFGH_JK23", false},
        {"", "", false},
        {"- - -\t--", "", false},
        // Full case mapping: ß becomes SS, so 11 typed characters make 12.
        {"abcd-efgh-jkß", "ABCDEFGHJKSS", true},
        // A dash or letter carrying a combining mark is one other character, not a separator.
        {"ABCD-\u0301EFGH-JK23", "ABCD-\u0301EFGHJK23", false},
        {"ABCD-EFGH-JK2A\u0301", "ABCDEFGHJK2A\u0301", false},
        // Lookalikes are not the alphabet: fullwidth A, Cyrillic A, non-breaking hyphen.
        {"\uFF21BCD-EFGH-JK23", "\uFF21BCDEFGHJK23", false},
        {"\u0410BCD-EFGH-JK23", "\u0410BCDEFGHJK23", false},
        {"ABCD\u2011EFGH-JK23", "ABCD\u2011EFGHJK23", false},
        // Invalid UTF-8 stays as a replacement character and invalidates the code.
        {"ABCD-EFGH-JK2\xFF", "ABCDEFGHJK2\uFFFD", false},
        {std::string_view("ABCD-EFGH-JK2\0", 14), std::string_view("ABCDEFGHJK2\0", 12), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        EXPECT_EQ(fp::normalizedCode(c.typed), c.normalized);
        EXPECT_EQ(fp::validCode(c.typed), c.valid);
    }
}

}  // namespace
}  // namespace deskling
