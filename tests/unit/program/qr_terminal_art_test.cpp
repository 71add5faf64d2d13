#include <gtest/gtest.h>

#include "app/qr_terminal_art.h"
#include "art_reader.h"

namespace deskling {
namespace {

// The size of a real pairing payload: prefix, Base64 of code, host id, name and version.
const std::string pairingPayload =
    "ferrowick-pair:eyJjb2RlIjoiSE01My1KWVBOLTRYRkEiLCJob3N0SUQiOiI0Mzg3N0FERC1FODkxLTQyMzQtQU"
    "FGOC03QzZGN0Q1ODYyNjUiLCJuYW1lIjoidm0iLCJ2ZXJzaW9uIjoxfQ==";

TEST(QrTerminalArt, EveryModuleAndTheQuietZoneComeBackFromTheCharacters) {
    for (const std::string& text :
         {std::string("ferrowick-pair:e30="), pairingPayload, std::string(300, 'Q')}) {
        const auto modules = qr::encode(text);
        ASSERT_TRUE(modules) << text;
        const int side = qr::artColumns(*modules);
        EXPECT_EQ(side, modules->size + 8);
        for (bool colors : {false, true}) {
            const auto lines = qr::renderHalfBlocks(*modules, colors);
            // Two module rows per line; QR sides are odd, so the last line has a light half.
            EXPECT_EQ(lines.size(), static_cast<std::size_t>((side + 1) / 2));
            const auto rows = testing::readHalfBlockArt(lines);
            ASSERT_TRUE(rows);
            ASSERT_EQ(rows->size(), lines.size() * 2);
            for (int y = 0; y < static_cast<int>(rows->size()); ++y) {
                ASSERT_EQ((*rows)[y].size(), static_cast<std::size_t>(side)) << "row " << y;
                for (int x = 0; x < side; ++x) {
                    const bool light = !modules->isDark(x - qr::quietZone, y - qr::quietZone);
                    ASSERT_EQ((*rows)[y][x], light) << "module " << x << "," << y;
                }
            }
        }
    }
}

TEST(QrTerminalArt, ColouredLinesForceLightOnBlackAndResetAtTheEnd) {
    const auto modules = qr::encode(pairingPayload);
    ASSERT_TRUE(modules);
    const auto plain = qr::renderHalfBlocks(*modules, false);
    const auto coloured = qr::renderHalfBlocks(*modules, true);
    ASSERT_EQ(plain.size(), coloured.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].find('\x1b'), std::string::npos);
        EXPECT_EQ(coloured[i], "\x1b[97;40m" + plain[i] + "\x1b[0m");
    }
}

TEST(QrTerminalArt, LevelMPicksTheVersionThatFitsThePayload) {
    // 147 bytes in byte mode: version 7 holds 154 at level L but only 122 at level M; version
    // 8 holds 152 at M. So level M gives 49 modules a side, where L would give 45.
    ASSERT_EQ(pairingPayload.size(), 147u);
    const auto modules = qr::encode(pairingPayload);
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->size, 49);
}

TEST(QrTerminalArt, NothingForTextNoSymbolCanHold) {
    EXPECT_FALSE(qr::encode(""));
    EXPECT_FALSE(qr::encode(std::string(3000, 'x')));  // beyond version 40 at level M
    EXPECT_FALSE(qr::encode(std::string(100000, 'x')));
}

}  // namespace
}  // namespace deskling
