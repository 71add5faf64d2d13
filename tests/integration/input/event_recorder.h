#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xkb_keymap;
struct xkb_context;

namespace deskling::testing {

// One input event as an X client sees it.
struct RecordedEvent {
    std::uint8_t type = 0;    // XCB_KEY_PRESS ... XCB_MOTION_NOTIFY
    std::uint8_t detail = 0;  // key code or button
    std::int16_t x = 0;       // root coordinates
    std::int16_t y = 0;
    std::uint16_t state = 0;  // modifier and button mask before the event
    std::uint32_t time = 0;   // server milliseconds
};

// A test client: a full-screen window on top with the keyboard focus that
// records the key, button and motion events it receives.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    bool ok() const { return window_ != 0; }

    // Collects events until `count` have arrived or `timeoutSeconds` pass, then
    // keeps listening briefly so that extra events show up too.
    std::vector<RecordedEvent> collect(std::size_t count, double timeoutSeconds = 3.0);
    // The same, counting only presses and releases towards `count`. Every
    // pointer event moves first and X reports that move even in place, so the
    // motion count is not worth predicting; the presses are what must arrive.
    std::vector<RecordedEvent> collectPresses(std::size_t count, double timeoutSeconds = 3.0);
    // Only presses and releases (keys and buttons), no motion.
    static std::vector<RecordedEvent> withoutMotion(const std::vector<RecordedEvent>& events);

    // What a key press types, given the modifiers in the event (e.g. "A").
    std::string text(const RecordedEvent& keyPress) const;
    // The unshifted keysym name of an X key code (e.g. "Shift_L").
    std::string keysymName(std::uint8_t keyCode) const;
    std::uint8_t keyCodeNamed(const char* xkbKeyName) const;

    bool capsLockOn();
    // Presses and releases a key through this client's own XTest requests.
    void tapKey(std::uint8_t keyCode);

    xcb_connection_t* connection() const { return connection_; }
    int screenNumber() const { return screenNumber_; }
    std::uint32_t root() const { return root_; }

private:
    std::vector<RecordedEvent> collect(std::size_t count, double timeoutSeconds, bool countMotion);

    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t window_ = 0;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};

}  // namespace deskling::testing
