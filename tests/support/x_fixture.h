#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace deskling::testing {

// A small X client that paints solid rectangles as override-redirect windows
// (no window manager needed) and moves the pointer.
class XPainter {
public:
    explicit XPainter(const std::string& displayName = {});
    ~XPainter();

    [[nodiscard]] bool connected() const { return connection_ != nullptr; }
    // Shows a rectangle of colour 0xRRGGBB above everything painted before.
    void fill(int x, int y, int width, int height, std::uint32_t rgb);
    // Moves the pointer as a pointing device does (through XTEST).
    void movePointer(int x, int y);
    // Moves it the way a program does, with no device event.
    void warpPointer(int x, int y);
    // Removes every rectangle.
    void clear();
    // Waits until the server has carried out every request.
    void sync();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> windows_;
};

// Runs a shell command with DISPLAY set; true on exit status 0.
bool runWithDisplay(const std::string& command);

// A private Xvfb for tests that must end the server.
class PrivateXServer {
public:
    // On the first free display number from `firstDisplay` on. With `frameBufferFolder`,
    // the screen's pixels are also the file Xvfb_screen0 there (XWD), which a test can
    // write to change the screen without the server knowing.
    PrivateXServer(int width, int height, int firstDisplay = 170,
                   const std::string& frameBufferFolder = {});
    ~PrivateXServer();
    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] const std::string& displayName() const { return name_; }
    // Switches the screen (and its one monitor) to width x height, as a
    // resolution change does; no larger than the size it started with.
    bool setSize(int width, int height);
    void kill();

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace deskling::testing
