#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::test {

// A plain Wayland client for tests against a real compositor, using only core
// and xdg-shell interfaces so it works with any compositor. It shows one
// fullscreen window (so window pixels are output pixels, top-left at the
// output's origin), paints it with solid colours on request and records the
// pointer and keyboard input the window receives; key symbols are resolved
// through the compositor's own keymap with xkbcommon.
//
// Single-threaded: nothing arrives unless the test dispatches, through
// waitUntil() or dispatchPending().
//
//   std::string error;
//   auto client = WaylandTestClient::connect(socketPath, error);
//   client->showWindow(0xff00ff00);  // opaque green
//   client->waitUntil([&] { return client->pointerPosition().has_value(); });
class WaylandTestClient {
public:
    struct Button {
        std::uint32_t button;  // evdev code: BTN_LEFT 0x110, BTN_RIGHT 0x111
        bool pressed;
    };
    struct Key {
        std::uint32_t keysym;  // with the modifiers held at the time (Shift+a gives 'A')
        bool pressed;
    };
    struct Scroll {
        std::uint32_t axis;  // WL_POINTER_AXIS_VERTICAL_SCROLL 0, _HORIZONTAL_SCROLL 1
        double value;        // positive: down or right
        std::int32_t discrete;  // wheel clicks, 0 when the compositor gave none
    };
    struct Point {
        double x;
        double y;
    };

    // `socket`: an absolute socket path or a name in $XDG_RUNTIME_DIR; empty:
    // $WAYLAND_DISPLAY. Null and `error` set when the compositor cannot be
    // reached or lacks wl_compositor, wl_shm or xdg_wm_base.
    static std::unique_ptr<WaylandTestClient> connect(const std::string& socket,
                                                      std::string& error);
    ~WaylandTestClient();
    WaylandTestClient(const WaylandTestClient&) = delete;
    WaylandTestClient& operator=(const WaylandTestClient&) = delete;

    // Opens the fullscreen window painted with `argb` (0xAARRGGBB) and waits
    // until the compositor has configured it and taken the first picture.
    bool showWindow(std::uint32_t argb, double timeoutSeconds = 10);
    int width() const { return width_; }
    int height() const { return height_; }

    // Paints the whole window, or a rectangle of it (window pixels), and commits.
    // A window the compositor resizes is repainted with the last whole colour.
    void paint(std::uint32_t argb);
    void paintRect(int x, int y, int width, int height, std::uint32_t argb);

    // Dispatches events until `done()` holds or `timeoutSeconds` pass; returns done().
    bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 10);
    // Takes whatever has arrived, without waiting. False once the connection is broken.
    bool dispatchPending();

    // The pointer's last position in window pixels while it is over the window.
    std::optional<Point> pointerPosition() const { return pointer_; }
    const std::vector<Button>& buttons() const { return buttons_; }
    const std::vector<Key>& keys() const { return keys_; }
    const std::vector<Scroll>& scrolls() const { return scrolls_; }
    bool hasKeyboardFocus() const { return keyboardFocus_; }
    // Whether the seat has a pointer / keyboard and the compositor has made
    // this client's object for it. Input sent before is lost to the window:
    // wait for these after creating virtual devices.
    bool seatHasPointer() const;
    bool seatHasKeyboard() const;
    // Forgets recorded buttons, keys and scrolling.
    void clearInput();

    struct Wayland;  // protocol objects and listeners (in the .cpp)

private:
    WaylandTestClient();
    void commitPicture(int x, int y, int width, int height);
    void resize(int width, int height);  // repainted with the background

    std::unique_ptr<Wayland> wl_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> picture_;  // what the window shows, row by row
    std::uint32_t background_ = 0xff000000;  // the last whole-window colour
    std::optional<Point> pointer_;
    std::vector<Button> buttons_;
    std::vector<Key> keys_;
    std::vector<Scroll> scrolls_;
    std::int32_t pendingDiscrete_[2] = {0, 0};  // axis_discrete comes before its axis event
    bool keyboardFocus_ = false;

    friend struct WaylandTestClientAccess;
};

}  // namespace deskling::test
