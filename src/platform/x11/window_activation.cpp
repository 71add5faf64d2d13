#include "platform/window_activation.h"

#include <xcb/xcb.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/x11/xcb_connect.h"

namespace deskling::platform {
namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// Whether a window manager says it runs (EWMH: the root names its check window).
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return runs;
}

}  // namespace

std::uint32_t startupTimestamp(std::string_view startupID) {
    const auto at = startupID.rfind("_TIME");
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = startupID.substr(at + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return time;
}

bool activateX11Window(std::uint32_t window, std::string_view startupID) {
    int screen = 0;
    Connection connection(x11::connectToDisplay("", &screen));
    if (!connection || xcb_connection_has_error(connection.get())) return false;
    auto* geometry = xcb_get_geometry_reply(connection.get(),
                                            xcb_get_geometry(connection.get(), window), nullptr);
    if (!geometry) return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    const std::uint32_t time = startupTimestamp(startupID);
    if (windowManagerRuns(connection.get(), root)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(connection.get(), "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1;  // an application's request
        event.data.data32[1] = time;
        xcb_send_event(connection.get(), 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection.get(), XCB_INPUT_FOCUS_PARENT, window, time);
    }
    // One round trip, so the requests are done before the connection closes.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()),
                                        nullptr));
    return true;
}

}  // namespace deskling::platform
