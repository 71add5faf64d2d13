#pragma once

#include "platform/input_events.h"
#include "platform/x11/x_key_codes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace deskling::platform {

// A connection for input injection, with what the backend needs of its server.
struct X11InputLink {
    xcb_connection_t* connection = nullptr;  // null, or a connection without error
    int screenNumber = 0;
    std::uint32_t root = 0;
    bool hasXTest = false;
    XKeyCodes keyCodes;
    // Where the pointer was when the link was made, and the desktop's double-click interval
    // (nothing: none published), so the owner has both before its first question.
    std::optional<EventPoint> pointer;
    std::optional<double> doubleClickInterval;
    // The XInput major opcode when raw pointer motion on the root window is selected, so the
    // owner hears of the user moving the pointer; 0 without XInput 2.
    std::uint8_t rawMotionOpcode = 0;
};

// Connects to `displayName` (empty: $DISPLAY) and reads the screen, XTest, the
// keymap, the pointer and the double-click interval. Blocks for as long as the
// server takes to answer. A failed connection gives a link without one.
X11InputLink openX11InputLink(const std::string& displayName);
// Closes the connection, if any.
void closeX11InputLink(X11InputLink& link);

// Opens links on a worker thread, one attempt at a time, so that a server that
// does not answer (an unreachable TCP display) never holds up the caller. The
// outcome is picked up by polling from the owner's thread.
class BackgroundX11InputLink {
public:
    explicit BackgroundX11InputLink(std::string displayName);
    // An attempt still under way closes its connection itself when it ends.
    ~BackgroundX11InputLink();
    BackgroundX11InputLink(const BackgroundX11InputLink&) = delete;
    BackgroundX11InputLink& operator=(const BackgroundX11InputLink&) = delete;

    // Starts an attempt unless one is under way or its outcome is not taken yet.
    void start();
    // The outcome of the finished attempt, once; nothing while it runs (after
    // waiting for it up to `wait`) or when none was started.
    std::optional<X11InputLink> take(std::chrono::milliseconds wait = {});

private:
    struct Attempt;
    std::string displayName_;
    std::shared_ptr<Attempt> attempt_;
};

}  // namespace deskling::platform
