#include "platform/x11/x11_monitors.h"

#include <xcb/randr.h>

#include "platform/translatable.h"

namespace deskling::platform::x11 {

std::string prepareMonitorQueries(const XcbConnection& connection) {
    if (!connection.hasExtension(&xcb_randr_id)) {
        return QT_TRANSLATE_NOOP(
            "Deskling", "The X server does not offer RandR, so its displays cannot be listed.");
    }
    XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection.get(), xcb_randr_query_version(connection.get(), 1, 5), nullptr));
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5)) {
        return QT_TRANSLATE_NOOP(
            "Deskling",
            "The X server's RandR is older than 1.5, so its displays cannot be listed.");
    }
    return {};
}

std::optional<std::vector<X11Monitor>> queryMonitors(const XcbConnection& connection) {
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    std::vector<X11Monitor> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        if (info->width == 0 || info->height == 0) {
            continue;
        }
        monitors.push_back(
            {info->name, info->primary != 0, info->x, info->y, info->width, info->height});
    }
    return monitors;
}

std::optional<X11Monitor> mainMonitor(const std::vector<X11Monitor>& monitors) {
    for (const X11Monitor& m : monitors) {
        if (m.primary) {
            return m;
        }
    }
    for (const X11Monitor& m : monitors) {
        if (m.x == 0 && m.y == 0) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<X11Monitor> findMonitor(const std::vector<X11Monitor>& monitors, xcb_atom_t name) {
    for (const X11Monitor& m : monitors) {
        if (m.name == name) {
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace deskling::platform::x11
