// The pairing QR as an image: one pixel per module, in black and white, with a quiet zone.

#include <gtest/gtest.h>

#include "ui/desktop/pairing_image.h"

namespace deskling::testing {
namespace {

TEST(PairingImage, IsOnePixelPerModuleInsideAWhiteQuietZone) {
    const QString payload = QStringLiteral(
        "ferrowick-pair:eyJjb2RlIjoiQUJDRC1FRkdILUpLTE0iLCJob3N0SUQiOiIxMjMiLCJuYW1lIjoi"
        "U3R1ZGlvIiwidmVyc2lvbiI6MX0=");
    const auto image = ui::pairingImage(payload);
    ASSERT_TRUE(image);
    const int side = image->width();
    EXPECT_EQ(image->height(), side);
    // Versions 1 to 40 have 21 + 4k modules.
    const int modules = side - 2 * ui::pairingImageQuietZone;
    EXPECT_EQ((modules - 21) % 4, 0) << modules;
    EXPECT_LE(modules, 57);  // a payload of this length fits a small symbol at level M

    int dark = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int grey = qGray(image->pixel(x, y));
            ASSERT_TRUE(grey == 0 || grey == 255) << x << "," << y;
            const bool inQuietZone =
                x < ui::pairingImageQuietZone || y < ui::pairingImageQuietZone ||
                x >= side - ui::pairingImageQuietZone || y >= side - ui::pairingImageQuietZone;
            if (inQuietZone) {
                ASSERT_EQ(grey, 255) << x << "," << y;
            }
            dark += grey == 0;
        }
    }
    // The finder pattern's corner module is dark.
    EXPECT_EQ(qGray(image->pixel(ui::pairingImageQuietZone, ui::pairingImageQuietZone)), 0);
    EXPECT_GT(dark, modules * modules / 4);
}

TEST(PairingImage, NothingForAnEmptyOrOversizedPayload) {
    EXPECT_FALSE(ui::pairingImage(QString()));
    // Level M holds at most 2331 bytes.
    EXPECT_FALSE(ui::pairingImage(QString(3000, QLatin1Char('x'))));
    EXPECT_TRUE(ui::pairingImage(QString(2000, QLatin1Char('x'))));
}

}  // namespace
}  // namespace deskling::testing
