// Display bounds are asked for every input message: they follow a resolution change, and a
// stopped X server does not hold up the asking.
#include "manual_queue.h"
#include "platform/x11/x11_display_service.h"
#include "x_fixture.h"
#include "x_server_process.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace deskling::platform {
namespace {

bool sameBounds(const std::optional<DisplayBounds>& bounds, double width, double height) {
    return bounds && bounds->x == 0 && bounds->y == 0 && bounds->width == width &&
           bounds->height == height;
}

// Switches the screen to width x height with xrandr, as a resolution change does.
bool resize(const std::string& display, int width, int height) {
    const std::string xrandr = "xrandr -d " + display + " ";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto timing = [](int n) {
        return std::to_string(n) + " " + std::to_string(n + 8) + " " + std::to_string(n + 16) +
               " " + std::to_string(n + 24) + " ";
    };
    testing::runWithDisplay(xrandr + "--newmode " + size + " 100 " + timing(width) +
                            timing(height) + ">/dev/null 2>&1");
    testing::runWithDisplay(xrandr + "--addmode screen " + size + " >/dev/null 2>&1");
    return testing::runWithDisplay(xrandr + "--output screen --mode " + size + " --fb " + size);
}

// Maps one spare key code to a keysym, which sends every client a MappingNotify.
void remapKey(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_keysym_t f13 = 0xffca;
    xcb_change_keyboard_mapping(c, 1, 250, 1, &f13);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

TEST(X11DisplayBounds, FollowAResolutionChangeAndNeverWaitOnAStoppedServer) {
    testing::XServerProcess server;
    testing::ManualQueue mainQueue;
    x11::X11DisplayService displays(mainQueue, server.displayName());
    const auto id = displays.mainDisplayID();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(sameBounds(displays.displayBounds(*id), 640, 480));

    ASSERT_TRUE(resize(server.displayName(), 320, 240));
    bool followed = false;
    for (int i = 0; i < 500 && !followed; ++i) {
        followed = sameBounds(displays.displayBounds(*id), 320, 240);
        if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(followed) << "the new size";

    // Every client is told of keyboard mapping changes (the host's own input makes them):
    // no reason to list the monitors again.
    remapKey(server.displayName());

    // Asked from a thread of the test's own, so a wait on the server shows as a slow answer
    // rather than a hung test: the server runs again after 3 s.
    server.pause();
    std::atomic<bool> done{false};
    bool allSame = true;
    double seconds = 0;
    std::thread asking([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            allSame = allSame && sameBounds(displays.displayBounds(*id), 320, 240);
        }
        seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
    });
    for (int i = 0; i < 300 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.resume();
    asking.join();
    EXPECT_LT(seconds, 1.0) << "1000 answers with the server stopped";
    EXPECT_TRUE(allSame);
}

}  // namespace
}  // namespace deskling::platform
