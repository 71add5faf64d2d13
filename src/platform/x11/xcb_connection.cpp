#include "platform/x11/xcb_connection.h"
#include "platform/translatable.h"

namespace deskling::platform::x11 {

std::string describeDisplayName(const std::string& displayName) {
    if (!displayName.empty()) {
        return displayName;
    }
    const char* env = std::getenv("DISPLAY");
    return env != nullptr ? env : "";
}

std::unique_ptr<XcbConnection> XcbConnection::open(const std::string& displayName,
                                                   std::string& error) {
    const std::string shown = describeDisplayName(displayName);
    if (shown.empty()) {
        error = QT_TRANSLATE_NOOP("Deskling", "No X display is set (DISPLAY is empty).");
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = connectToDisplay(displayName, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        error = "Cannot connect to the X display " + shown + ".";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        xcb_disconnect(connection);
        error = "The X display " + shown + " has no such screen.";
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, it.data));
}

XcbConnection::XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen) {}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

bool XcbConnection::hasExtension(xcb_extension_t* extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
    return data != nullptr && data->present != 0;
}

std::uint8_t XcbConnection::firstEvent(xcb_extension_t* extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
    return data != nullptr ? data->first_event : 0;
}

}  // namespace deskling::platform::x11
