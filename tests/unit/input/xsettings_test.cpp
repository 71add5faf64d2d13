#include "platform/x11/xsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deskling::platform {
namespace {

// Writes an _XSETTINGS_SETTINGS property the way a settings daemon does.
class Property {
public:
    explicit Property(bool bigEndian) : big_(bigEndian) {
        bytes_ = {std::uint8_t(bigEndian ? 1 : 0), 0, 0, 0};
        card(4, 7);  // serial
        card(4, 0);  // count, patched by each setting
    }
    Property& integer(const std::string& name, std::int32_t value) {
        header(0, name);
        card(4, static_cast<std::uint32_t>(value));
        return *this;
    }
    Property& string(const std::string& name, const std::string& value) {
        header(1, name);
        card(4, static_cast<std::uint32_t>(value.size()));
        text(value);
        return *this;
    }
    Property& color(const std::string& name) {
        header(2, name);
        card(4, 0xFFFF0000u);
        card(4, 0x1234FFFFu);
        return *this;
    }
    Property& count(std::uint32_t n) {
        count_ = n;
        patchCount();
        return *this;
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    void header(std::uint8_t type, const std::string& name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        card(2, static_cast<std::uint32_t>(name.size()));
        text(name);
        card(4, 1);  // last-change serial
        ++count_;
        patchCount();
    }
    void card(int size, std::uint32_t value) {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (big_ ? size - 1 - i : i);
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.resize(bytes_.size() + (4 - s.size() % 4) % 4, 0);
    }
    void patchCount() {
        for (int i = 0; i < 4; ++i) {
            const int shift = 8 * (big_ ? 3 - i : i);
            bytes_[8 + i] = static_cast<std::uint8_t>(count_ >> shift);
        }
    }
    bool big_;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

Property typicalDaemon(bool bigEndian) {
    Property p(bigEndian);
    p.string("Net/ThemeName", "Adwaita")
        .color("Gtk/Color")
        .integer("Net/DoubleClickDistance", 5)
        .integer("Net/DoubleClickTime", 400)
        .string("Gtk/FontName", "Cantarell 11");
    return p;
}

TEST(XSettings, FindsTheIntegerAmongOtherSettingsInBothByteOrders) {
    for (bool big : {false, true}) {
        const auto bytes = typicalDaemon(big).bytes();
        EXPECT_EQ(findXSettingsInteger(bytes, "Net/DoubleClickTime"), 400) << big;
        EXPECT_EQ(findXSettingsInteger(bytes, "Net/DoubleClickDistance"), 5) << big;
        EXPECT_EQ(findXSettingsInteger(bytes, "Net/Missing"), std::nullopt) << big;
        EXPECT_EQ(findXSettingsInteger(bytes, "Net/ThemeName"), std::nullopt) << "a string is no integer";
    }
    EXPECT_EQ(findXSettingsInteger(Property(false).integer("Net/DoubleClickTime", -3).bytes(),
                                   "Net/DoubleClickTime"),
              -3);
}

TEST(XSettings, MalformedPropertiesYieldNothing) {
    const auto good = typicalDaemon(false).bytes();
    // Cut short anywhere before the value: never read past the end.
    Property beforeFont(false);
    beforeFont.string("Net/ThemeName", "Adwaita")
        .color("Gtk/Color")
        .integer("Net/DoubleClickDistance", 5)
        .integer("Net/DoubleClickTime", 400);
    const std::size_t valueEnd = beforeFont.bytes().size();
    for (std::size_t n = 0; n < valueEnd; ++n) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(findXSettingsInteger(cut, "Net/DoubleClickTime"), std::nullopt) << n;
    }

    auto badOrder = good;
    badOrder[0] = 2;
    EXPECT_EQ(findXSettingsInteger(badOrder, "Net/DoubleClickTime"), std::nullopt);

    auto unknownType = good;
    unknownType[12] = 9;  // the first setting's type
    EXPECT_EQ(findXSettingsInteger(unknownType, "Net/DoubleClickTime"), std::nullopt);

    const auto hugeCount = Property(false).integer("A", 1).count(0xFFFFFFFFu).bytes();
    EXPECT_EQ(findXSettingsInteger(hugeCount, "Net/DoubleClickTime"), std::nullopt);

    auto longString = Property(false).string("S", "xy").integer("Net/DoubleClickTime", 1).bytes();
    longString[26] = 0xFF;  // string length 0xFFFF00xx: far past the end
    longString[27] = 0xFF;
    EXPECT_EQ(findXSettingsInteger(longString, "Net/DoubleClickTime"), std::nullopt);

    const auto fewerThanCounted = Property(false).integer("Net/DoubleClickTime", 1).count(0).bytes();
    EXPECT_EQ(findXSettingsInteger(fewerThanCounted, "Net/DoubleClickTime"), std::nullopt);
}

}  // namespace
}  // namespace deskling::platform
