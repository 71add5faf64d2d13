#include "event_recorder.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace deskling::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the next event up to `deadline`; null on timeout.
xcb_generic_event_t* nextEvent(xcb_connection_t* c, Clock::time_point deadline) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            return event;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c)) {
            return nullptr;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

EventRecorder::EventRecorder() {
    connection_ = xcb_connect(nullptr, &screenNumber_);
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_; ++i) {
        xcb_screen_next(&screens);
    }
    xcb_screen_t* screen = screens.data;
    root_ = screen->root;

    const std::uint32_t window = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {
        1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
               XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      mask, values);
    xcb_map_window(connection_, window);
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(connection_);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (xcb_generic_event_t* event = nextEvent(connection_, deadline)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            window_ = window;
            break;
        }
    }
    if (window_ == 0) {
        return;
    }
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);

    xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                nullptr, nullptr, nullptr, nullptr);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    keymap_ = xkb_x11_keymap_new_from_device(context_, connection_,
                                             xkb_x11_get_core_keyboard_device_id(connection_),
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Start from a quiet queue.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    collect(0, 0.05);
}

EventRecorder::~EventRecorder() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

std::vector<RecordedEvent> EventRecorder::collect(std::size_t count, double timeoutSeconds) {
    return collect(count, timeoutSeconds, true);
}

std::vector<RecordedEvent> EventRecorder::collectPresses(std::size_t count, double timeoutSeconds) {
    return collect(count, timeoutSeconds, false);
}

std::vector<RecordedEvent> EventRecorder::collect(std::size_t count, double timeoutSeconds,
                                                  bool countMotion) {
    std::vector<RecordedEvent> events;
    std::size_t counted = 0;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds));
    bool lingering = count == 0;
    for (;;) {
        if (!lingering && counted >= count) {
            lingering = true;
            deadline = Clock::now() + std::chrono::milliseconds(150);
        }
        xcb_generic_event_t* event = nextEvent(connection_, deadline);
        if (event == nullptr) {
            break;
        }
        const std::uint8_t type = event->response_type & 0x7F;
        if (type >= XCB_KEY_PRESS && type <= XCB_MOTION_NOTIFY) {
            // Key, button and motion events share this layout.
            const auto* input = reinterpret_cast<const xcb_key_press_event_t*>(event);
            events.push_back({type, input->detail, input->root_x, input->root_y, input->state,
                              input->time});
            counted += countMotion || type != XCB_MOTION_NOTIFY ? 1 : 0;
        }
        std::free(event);
    }
    return events;
}

std::vector<RecordedEvent> EventRecorder::withoutMotion(const std::vector<RecordedEvent>& events) {
    std::vector<RecordedEvent> result;
    for (const RecordedEvent& e : events) {
        if (e.type != XCB_MOTION_NOTIFY) {
            result.push_back(e);
        }
    }
    return result;
}

std::string EventRecorder::text(const RecordedEvent& keyPress) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_), xkb_state_unref);
    // Core state bits are the real modifiers; Lock is a locked one.
    const std::uint32_t lock = keyPress.state & XCB_MOD_MASK_LOCK;
    xkb_state_update_mask(state.get(), keyPress.state & 0xFF & ~lock, 0, lock, 0, 0, 0);
    char buffer[16] = {};
    xkb_state_key_get_utf8(state.get(), keyPress.detail, buffer, sizeof buffer);
    return buffer;
}

std::string EventRecorder::keysymName(std::uint8_t keyCode) const {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, keyCode, 0, 0, &syms) < 1) {
        return {};
    }
    char name[64] = {};
    xkb_keysym_get_name(syms[0], name, sizeof name);
    return name;
}

std::uint8_t EventRecorder::keyCodeNamed(const char* xkbKeyName) const {
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, xkbKeyName);
    return code <= 255 ? static_cast<std::uint8_t>(code) : 0;
}

bool EventRecorder::capsLockOn() {
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr), std::free);
    return reply && (reply->mask & XCB_MOD_MASK_LOCK);
}

void EventRecorder::tapKey(std::uint8_t keyCode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    collect(2, 2.0);  // its own press and release
}

}  // namespace deskling::testing
