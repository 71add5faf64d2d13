#include "platform/x11/x11_input_link.h"

#include "platform/x11/xcb_connect.h"
#include "platform/x11/xsettings.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace deskling::platform {
namespace {

XKeyCodes readKeyCodes(xcb_connection_t* c) {
    if (!xkb_x11_setup_xkb_extension(
            c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return {};
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) {
        return {};
    }
    // The keymap comes from the server; keep the environment from adding to it.
    xkb_context* context = xkb_context_new(static_cast<xkb_context_flags>(
        XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context == nullptr) {
        return {};
    }
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    XKeyCodes codes(keymap);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return codes;
}

// Raw motion reaches a root-window selection from every pointer, whatever window it is over
// and whoever grabbed it; 0 when the server cannot send it.
std::uint8_t selectRawMotion(xcb_connection_t* c, xcb_window_t root) {
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput == nullptr || !xinput->present) {
        return 0;
    }
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool xi2 = version != nullptr && version->major_version >= 2;
    std::free(version);
    if (!xi2) {
        return 0;
    }
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_generic_error_t* refused =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.header));
    std::free(refused);
    return refused == nullptr ? xinput->major_opcode : 0;
}

}  // namespace

X11InputLink openX11InputLink(const std::string& displayName) {
    X11InputLink link;
    xcb_connection_t* c = x11::connectToDisplay(displayName, &link.screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return link;
    }
    link.connection = c;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < link.screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return link;
    }
    link.root = screens.data->root;
    if (xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, link.root), nullptr)) {
        link.pointer = EventPoint{double(pointer->root_x), double(pointer->root_y)};
        std::free(pointer);
    }
    link.doubleClickInterval = readDoubleClickInterval(c, link.screenNumber);
    link.rawMotionOpcode = selectRawMotion(c, link.root);

    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (xtest == nullptr || !xtest->present) {
        return link;
    }
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr);
    link.hasXTest = version != nullptr;
    std::free(version);
    link.keyCodes = readKeyCodes(c);
    return link;
}

void closeX11InputLink(X11InputLink& link) {
    if (link.connection != nullptr) {
        xcb_disconnect(link.connection);
        link.connection = nullptr;
    }
    link.hasXTest = false;
}

struct BackgroundX11InputLink::Attempt {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<X11InputLink> outcome;  // set by the worker when it is done
    bool abandoned = false;               // set when the owner is gone first
};

BackgroundX11InputLink::BackgroundX11InputLink(std::string displayName)
    : displayName_(std::move(displayName)) {}

BackgroundX11InputLink::~BackgroundX11InputLink() {
    if (!attempt_) {
        return;
    }
    std::lock_guard lock(attempt_->mutex);
    attempt_->abandoned = true;
    if (attempt_->outcome) {
        closeX11InputLink(*attempt_->outcome);
    }
}

void BackgroundX11InputLink::start() {
    if (attempt_) {
        return;
    }
    auto attempt = std::make_shared<Attempt>();
    try {
        // Detached: a server that never answers must not hold up the owner's
        // destruction either. The thread touches nothing but the attempt.
        std::thread([attempt, name = displayName_] {
            X11InputLink link = openX11InputLink(name);
            std::lock_guard lock(attempt->mutex);
            if (attempt->abandoned) {
                closeX11InputLink(link);
            } else {
                attempt->outcome = std::move(link);
                attempt->done.notify_all();
            }
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread now; a later start tries again
    }
    attempt_ = std::move(attempt);
}

std::optional<X11InputLink> BackgroundX11InputLink::take(std::chrono::milliseconds wait) {
    if (!attempt_) {
        return std::nullopt;
    }
    std::optional<X11InputLink> outcome;
    {
        std::unique_lock lock(attempt_->mutex);
        attempt_->done.wait_for(lock, wait, [this] { return attempt_->outcome.has_value(); });
        outcome = std::move(attempt_->outcome);
        attempt_->outcome.reset();
    }
    if (outcome) {
        attempt_.reset();
    }
    return outcome;
}

}  // namespace deskling::platform
