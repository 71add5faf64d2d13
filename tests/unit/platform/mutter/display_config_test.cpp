// Reading DisplayConfig's state: what Mutter says is not trusted blindly.
#include "platform/mutter/mutter_monitors.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace deskling {
namespace {

using platform::mutter::MutterMonitor;
using platform::mutter::parseCurrentState;

// A GetCurrentState reply with the given monitors, logical monitors and layout mode.
GVariant* state(const std::string& monitors, const std::string& logical, unsigned layout = 1) {
    const std::string text = "(uint32 7, @a((ssss)a(siiddada{sv})a{sv}) " + monitors +
                             ", @a(iiduba(ssss)a{sv}) " + logical +
                             ", {'layout-mode': <uint32 " + std::to_string(layout) + ">})";
    return g_variant_ref_sink(g_variant_new_parsed(text.c_str()));
}

std::string monitor(const std::string& connector, int width, int height, bool current = true) {
    return "(('" + connector + "', 'V', 'P', 'S'), [('m', " + std::to_string(width) + ", " +
           std::to_string(height) + ", 60.0, 1.0, [1.0], {'is-current': <" +
           (current ? "true" : "false") + ">})], @a{sv} {})";
}

std::string logical(int x, int y, double scale, unsigned transform, bool primary,
                    const std::string& connectors) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(scale) +
           ", uint32 " + std::to_string(transform) + ", " + (primary ? "true" : "false") + ", " +
           connectors + ", @a{sv} {})";
}

std::vector<MutterMonitor> parse(GVariant* reply) {
    std::string error;
    auto monitors = parseCurrentState(reply, error);
    g_variant_unref(reply);
    EXPECT_TRUE(monitors.has_value()) << error;
    return monitors.value_or(std::vector<MutterMonitor>{});
}

TEST(DisplayConfigState, MonitorsTakeTheirPlaceSizeAndScale) {
    const auto monitors = parse(state(
        "[" + monitor("eDP-1", 2880, 1800) + ", " + monitor("HDMI-1", 1920, 1080) + "]",
        "[" + logical(0, 0, 2.0, 0, false, "[('eDP-1', 'V', 'P', 'S')]") + ", " +
            logical(1440, 0, 1.0, 1, true, "[('HDMI-1', 'V', 'P', 'S')]") + "]"));
    ASSERT_EQ(monitors.size(), 2u);
    // Scaled 2x in a logical layout: half the pixels in desktop coordinates.
    EXPECT_EQ(monitors[0].connector, "eDP-1");
    EXPECT_EQ(monitors[0].pixelWidth, 2880);
    EXPECT_EQ(monitors[0].logicalWidth, 1440);
    EXPECT_EQ(monitors[0].logicalHeight, 900);
    EXPECT_FALSE(monitors[0].primary);
    // Turned a quarter: the sides swap.
    EXPECT_EQ(monitors[1].x, 1440);
    EXPECT_EQ(monitors[1].pixelWidth, 1080);
    EXPECT_EQ(monitors[1].pixelHeight, 1920);
    EXPECT_EQ(monitors[1].logicalWidth, 1080);
    EXPECT_TRUE(monitors[1].primary);
    EXPECT_EQ(platform::mutter::mainMonitor(monitors)->connector, "HDMI-1");
    EXPECT_NE(monitors[0].displayID, monitors[1].displayID);
    EXPECT_EQ(monitors[0].displayID, platform::mutter::displayIDForConnector("eDP-1"));
}

TEST(DisplayConfigState, APhysicalLayoutKeepsPixels) {
    const auto monitors =
        parse(state("[" + monitor("DP-1", 2560, 1440) + "]",
                    "[" + logical(0, 0, 2.0, 0, false, "[('DP-1', 'V', 'P', 'S')]") + "]", 2));
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].logicalWidth, 2560);
    // No primary: the one at (0, 0) is the main display.
    EXPECT_EQ(platform::mutter::mainMonitor(monitors)->connector, "DP-1");
}

TEST(DisplayConfigState, MonitorsNoRealScreenHasAreLeftOut) {
    const struct {
        const char* why;
        std::string monitors;
        std::string logical;
    } cases[] = {
        {"no current mode", monitor("A", 1920, 1080, false),
         logical(0, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"empty", monitor("A", 0, 1080), logical(0, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"negative", monitor("A", -5, 1080), logical(0, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"huge", monitor("A", 100000, 1080), logical(0, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"no scale", monitor("A", 1920, 1080), logical(0, 0, 0, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"unknown connector", monitor("A", 1920, 1080),
         logical(0, 0, 1, 0, true, "[('B', 'V', 'P', 'S')]")},
        {"far away", monitor("A", 1920, 1080),
         logical(2000000000, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
        {"farthest left", monitor("A", 1920, 1080),
         logical(-2147483647 - 1, 0, 1, 0, true, "[('A', 'V', 'P', 'S')]")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(parse(state("[" + c.monitors + "]", "[" + c.logical + "]")).empty()) << c.why;
    }
}

TEST(DisplayConfigState, AReplyOfAnotherShapeIsAnError) {
    std::string error;
    GVariant* other = g_variant_ref_sink(g_variant_new_parsed("(uint32 1, 'nothing')"));
    EXPECT_FALSE(parseCurrentState(other, error).has_value());
    EXPECT_FALSE(error.empty());
    g_variant_unref(other);
    EXPECT_FALSE(parseCurrentState(nullptr, error).has_value());
}

TEST(DisplayConfigState, MirroredMonitorsShareTheirPlace) {
    const auto monitors = parse(state(
        "[" + monitor("A", 1920, 1080) + ", " + monitor("B", 1920, 1080) + "]",
        "[" + logical(0, 0, 1, 0, false, "[('A', 'V', 'P', 'S'), ('B', 'V', 'P', 'S')]") + "]"));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[1].x, 0);
    EXPECT_EQ(platform::mutter::mainMonitor({}), std::nullopt);
}

}  // namespace
}  // namespace deskling

