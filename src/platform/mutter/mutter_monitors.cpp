#include "platform/mutter/mutter_monitors.h"

#include <gio/gio.h>

#include <cmath>
#include <map>

#include "platform/translatable.h"

namespace deskling::platform::mutter {
namespace {

constexpr int kLargestSide = 16384;
constexpr int kFarthest = 1'000'000;   // no desktop reaches further from its origin
constexpr guint32 kLayoutLogical = 1;  // the other, 2, lays monitors out in pixels

struct Mode {
    int width = 0;
    int height = 0;
};

bool validSide(int side) { return side > 0 && side <= kLargestSide; }

// The current mode of each connector that has one.
std::map<std::string, Mode> currentModes(GVariant* monitors) {
    std::map<std::string, Mode> modes;
    GVariantIter iter;
    g_variant_iter_init(&iter, monitors);
    GVariant* monitor = nullptr;
    while ((monitor = g_variant_iter_next_value(&iter)) != nullptr) {
        const gchar* connector = nullptr;
        GVariant* modeList = nullptr;
        g_variant_get(monitor, "((&s&s&s&s)@a(siiddada{sv})@a{sv})", &connector, nullptr, nullptr,
                      nullptr, &modeList, nullptr);
        GVariantIter modeIter;
        g_variant_iter_init(&modeIter, modeList);
        const gchar* id = nullptr;
        gint32 width = 0;
        gint32 height = 0;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&modeIter, "(&siidd@ad@a{sv})", &id, &width, &height, nullptr,
                                   nullptr, nullptr, &properties)) {
            gboolean current = FALSE;
            g_variant_lookup(properties, "is-current", "b", &current);
            g_variant_unref(properties);
            if (current) {
                modes[connector] = {width, height};
            }
        }
        g_variant_unref(modeList);
        g_variant_unref(monitor);
    }
    return modes;
}

}  // namespace

DisplayID displayIDForConnector(const std::string& connector) {
    // FNV-1a: the same connector gives the same id in every process.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : connector) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

std::optional<std::vector<MutterMonitor>> parseCurrentState(GVariant* reply, std::string& error) {
    if (reply == nullptr ||
        !g_variant_is_of_type(reply, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})"
                                                    "a(iiduba(ssss)a{sv})a{sv})"))) {
        error = QT_TRANSLATE_NOOP(
            "Deskling", "GNOME's display configuration gave an answer of an unknown shape.");
        return std::nullopt;
    }
    GVariant* monitors = g_variant_get_child_value(reply, 1);
    GVariant* logical = g_variant_get_child_value(reply, 2);
    GVariant* properties = g_variant_get_child_value(reply, 3);
    guint32 layoutMode = kLayoutLogical;
    g_variant_lookup(properties, "layout-mode", "u", &layoutMode);
    const auto modes = currentModes(monitors);

    std::vector<MutterMonitor> result;
    GVariantIter iter;
    g_variant_iter_init(&iter, logical);
    gint32 x = 0;
    gint32 y = 0;
    gdouble scale = 1;
    guint32 transform = 0;
    gboolean primary = FALSE;
    GVariant* members = nullptr;
    while (g_variant_iter_next(&iter, "(iidub@a(ssss)@a{sv})", &x, &y, &scale, &transform, &primary,
                               &members, nullptr)) {
        GVariantIter memberIter;
        g_variant_iter_init(&memberIter, members);
        const gchar* connector = nullptr;
        while (
            g_variant_iter_next(&memberIter, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr)) {
            const auto mode = modes.find(connector);
            if (mode == modes.end() || !std::isfinite(scale) || scale < 0.25 || scale > 16) {
                continue;
            }
            // Transforms 1, 3, 5 and 7 turn the picture a quarter.
            const bool turned = (transform & 1u) != 0;
            MutterMonitor m;
            m.connector = connector;
            m.displayID = displayIDForConnector(m.connector);
            m.x = x;
            m.y = y;
            m.pixelWidth = turned ? mode->second.height : mode->second.width;
            m.pixelHeight = turned ? mode->second.width : mode->second.height;
            const double divisor = layoutMode == kLayoutLogical ? scale : 1.0;
            m.logicalWidth = int(std::lround(m.pixelWidth / divisor));
            m.logicalHeight = int(std::lround(m.pixelHeight / divisor));
            m.primary = primary != FALSE;
            if (!validSide(m.pixelWidth) || !validSide(m.pixelHeight) ||
                !validSide(m.logicalWidth) || !validSide(m.logicalHeight) || x < -kFarthest ||
                x > kFarthest || y < -kFarthest || y > kFarthest) {
                continue;
            }
            result.push_back(std::move(m));
        }
        g_variant_unref(members);
    }
    g_variant_unref(properties);
    g_variant_unref(logical);
    g_variant_unref(monitors);
    return result;
}

std::optional<MutterMonitor> mainMonitor(const std::vector<MutterMonitor>& monitors) {
    for (const MutterMonitor& m : monitors) {
        if (m.primary) return m;
    }
    for (const MutterMonitor& m : monitors) {
        if (m.x == 0 && m.y == 0) return m;
    }
    return std::nullopt;
}

std::optional<MutterMonitor> findMonitor(const std::vector<MutterMonitor>& monitors,
                                         DisplayID displayID) {
    for (const MutterMonitor& m : monitors) {
        if (m.displayID == displayID) return m;
    }
    return std::nullopt;
}

}  // namespace deskling::platform::mutter
