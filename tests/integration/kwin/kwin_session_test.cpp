// End to end on KDE Plasma: the built deskling-host inside the headless KWin's session picks
// the KWin backend by itself through its desktop file, names it, has both permissions, and a
// device connects. KWin 5.27's virtual backend sends no frames, so the picture (and the
// device's input, which waits for a first frame) is left to the GNOME and wlroots sessions'
// tests and to the backend's own input tests.
#include "kwin_script.h"
#include "programs.h"
#include "throwaway_user.h"
#include "wayland_test_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace deskling::testing {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(KWinSessionTest, AKdePlasmaSessionIsSharedThroughKWinsInterfaces) {
    const std::string socket = variable("DESKLING_KWIN_WAYLAND_DISPLAY");
    if (socket.empty()) GTEST_SKIP() << "no headless KWin (scripts/test starts one)";
    // The installed desktop file that names the headless program, as a package would have it.
    kwin_test::installDesktopFile(variable("DESKLING_KWIN_DATA_HOME"), DESKLING_HOST_PROGRAM,
                                  "deskling-host-test");

    std::string error;
    auto window = test::WaylandTestClient::connect(socket, error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xffd02020));

    ThrowawayUser user;
    auto environment = user.environment();
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["WAYLAND_DISPLAY"] = socket;
    environment["DISPLAY"] = std::nullopt;  // no X server to fall back on
    // KWin's interfaces need no bus; without one the pairing code goes to the private keyring
    // file (KWin's bus would start a keyring that nobody unlocks).
    environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    // The session's PipeWire, where KWin's screen casts are.
    environment["PIPEWIRE_REMOTE"] = variable("DESKLING_KWIN_RUNTIME_DIR") + "/pipewire-0";
    ChildProcess host({DESKLING_HOST_PROGRAM, "--headless", "--json"}, environment);
    const auto shared = host.waitFor(
        [](const nlohmann::json& state) {
            return state.value("sharing", false) && state["port"].is_number() &&
                   state["code"].is_string();
        },
        30);
    ASSERT_TRUE(shared) << host.standardError();
    const nlohmann::json state = host.objects().at(*shared);
    EXPECT_EQ(state["desktop"], "KDE Plasma (KWin)");
    EXPECT_EQ(state["display"], socket);
    EXPECT_EQ(state["screenPermission"], true);
    EXPECT_EQ(state["inputPermission"], true);

    // A device connects and is greeted; it sends its input only once a first frame is in,
    // which KWin's virtual backend never sends, so the backend's tests check input instead.
    auto phone = startDevice({"--code", state["code"].get<std::string>(), "--host", "127.0.0.1",
                              "--port", std::to_string(state["port"].get<int>())});
    ASSERT_TRUE(phone->waitFor(isEvent("hello"), 20)) << phone->standardError();
    EXPECT_TRUE(host.waitFor([](const nlohmann::json& s) { return s.value("connected", false); },
                             20))
        << host.standardError();
    // The host's fake input device is there: KWin gave the seat a keyboard, the window has it.
    EXPECT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }));

    ASSERT_TRUE(phone->signal(SIGINT));
    EXPECT_EQ(phone->wait(10), 0) << phone->standardError();
    ASSERT_TRUE(host.signal(SIGINT));
    EXPECT_EQ(host.wait(15), 0) << host.standardError();
}

}  // namespace
}  // namespace deskling::testing
