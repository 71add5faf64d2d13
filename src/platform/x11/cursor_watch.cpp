#include "platform/x11/cursor_watch.h"

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace deskling::platform::x11 {

CursorWatch::CursorWatch(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    cursorNotify_ = connection.firstEvent(&xcb_xfixes_id) + XCB_XFIXES_CURSOR_NOTIFY;
    xcb_xfixes_select_cursor_input(c, connection.root(),
                                   XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);

    if (!connection.hasExtension(&xcb_input_id)) return;
    // Raw events reach a root-window selection only from XInput 2.0 on.
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2) return;
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    XcbReply<xcb_generic_error_t> refused(xcb_request_check(
        c, xcb_input_xi_select_events_checked(c, connection.root(), 1, &mask.header)));
    if (refused) return;
    xinputOpcode_ = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;
}

bool CursorWatch::signalsChange(const xcb_generic_event_t& event) const {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == cursorNotify_) return true;
    if (type != XCB_GE_GENERIC || xinputOpcode_ == 0) return false;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    return generic.extension == xinputOpcode_ && generic.event_type == XCB_INPUT_RAW_MOTION;
}

}  // namespace deskling::platform::x11
