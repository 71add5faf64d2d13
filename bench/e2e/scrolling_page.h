#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace deskling::bench {

// A full-screen animation that looks like a document scrolling: a window over the whole
// screen shows a tall page of text-like lines and pictures, a few pixels further down each
// step, so every step changes the whole screen the way real content does.
class ScrollingPage {
public:
    explicit ScrollingPage(const std::string& displayName);
    ~ScrollingPage();
    ScrollingPage(const ScrollingPage&) = delete;
    ScrollingPage& operator=(const ScrollingPage&) = delete;

    [[nodiscard]] bool ok() const { return window_ != 0; }
    // Shows the next step and waits until the server has drawn it.
    void step();
    // Takes the window away.
    void hide();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    int width_ = 0;
    int height_ = 0;
    int offset_ = 0;
    std::vector<std::uint32_t> page_;  // width_ x 2*height_, XRGB
};

}  // namespace deskling::bench
