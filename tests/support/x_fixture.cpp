#include "x_fixture.h"

#include <xcb/xtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace deskling::testing {

XPainter::XPainter(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    screen_ = it.data;
}

XPainter::~XPainter() {
    if (connection_ != nullptr) {
        clear();
        xcb_disconnect(connection_);
    }
}

void XPainter::fill(int x, int y, int width, int height, std::uint32_t rgb) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    windows_.push_back(window);
    sync();
}

void XPainter::movePointer(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root,
                        std::int16_t(x), std::int16_t(y), 0);
    sync();
}

void XPainter::warpPointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, std::int16_t(x),
                     std::int16_t(y));
    sync();
}

void XPainter::clear() {
    for (xcb_window_t w : windows_) {
        xcb_destroy_window(connection_, w);
    }
    windows_.clear();
    sync();
}

void XPainter::sync() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool runWithDisplay(const std::string& command) { return std::system(command.c_str()) == 0; }

PrivateXServer::PrivateXServer(int width, int height, int firstDisplay,
                               const std::string& frameBufferFolder) {
    int n = firstDisplay;
    while (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0 ||
           access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
        ++n;
    }
    name_ = ":" + std::to_string(n);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", 1);
        dup2(null, 1);
        dup2(null, 2);
        if (!frameBufferFolder.empty()) {
            execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", screen.c_str(), "-noreset",
                   "-nolisten", "tcp", "-fbdir", frameBufferFolder.c_str(),
                   static_cast<char*>(nullptr));
        }
        execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", screen.c_str(), "-noreset",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    for (int i = 0; i < 200; ++i) {
        xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
        const bool up = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        if (up) {
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill();
}

PrivateXServer::~PrivateXServer() { kill(); }

bool PrivateXServer::setSize(int width, int height) {
    // Xvfb starts with a single mode: make one of this size (unless it exists).
    const std::string xrandr = "xrandr -d " + name_ + " ";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto timing = [](int n) {
        return std::to_string(n) + " " + std::to_string(n + 8) + " " + std::to_string(n + 16) +
               " " + std::to_string(n + 24) + " ";
    };
    runWithDisplay(xrandr + "--newmode " + size + " 100 " + timing(width) + timing(height) +
                   ">/dev/null 2>&1");
    runWithDisplay(xrandr + "--addmode screen " + size + " >/dev/null 2>&1");
    return runWithDisplay(xrandr + "--output screen --mode " + size + " --fb " + size);
}

void PrivateXServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace deskling::testing
