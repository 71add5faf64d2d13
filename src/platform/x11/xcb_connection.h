#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/x11/xcb_connect.h"

namespace deskling::platform::x11 {

// Replies and other memory that XCB hands over are released with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// One XCB connection with its default screen. Used by one thread at a time.
class XcbConnection {
public:
    // Opens `displayName` (empty: $DISPLAY). On failure returns null and a
    // sentence in `error`.
    static std::unique_ptr<XcbConnection> open(const std::string& displayName, std::string& error);
    ~XcbConnection();

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    [[nodiscard]] xcb_connection_t* get() const { return connection_; }
    [[nodiscard]] xcb_screen_t* screen() const { return screen_; }
    [[nodiscard]] xcb_window_t root() const { return screen_->root; }
    [[nodiscard]] bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    // Whether the server offers the extension (ask before its first request).
    [[nodiscard]] bool hasExtension(xcb_extension_t* extension) const;
    // The event code of the extension's first event.
    [[nodiscard]] std::uint8_t firstEvent(xcb_extension_t* extension) const;

private:
    XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen);
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

// The display name for messages: the given one, else $DISPLAY.
std::string describeDisplayName(const std::string& displayName);

}  // namespace deskling::platform::x11
