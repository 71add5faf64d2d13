// The built deskling-host inside a Wayland session of each test compositor: it picks the
// backend by itself, names it, and a device sees the compositor's picture change.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "frame_image.h"
#include "programs.h"
#include "throwaway_user.h"
#include "wayland_test_client.h"

namespace deskling::testing {
namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Session {
    const char* desktop;  // as the host names it
    std::string socket;   // the compositor's Wayland socket
    Environment environment;
};

// The session each test compositor would give its programs; absent when it is not running.
std::optional<Session> wlrootsSession() {
    const std::string socket = variable("DESKLING_SWAY_WAYLAND_DISPLAY");
    if (socket.empty()) return std::nullopt;
    return Session{"wlroots", socket, {}};
}

std::optional<Session> gnomeSession() {
    const std::string socket = variable("DESKLING_MUTTER_WAYLAND_DISPLAY");
    const std::string bus = variable("DESKLING_MUTTER_BUS_ADDRESS");
    const std::string runtime = variable("DESKLING_MUTTER_RUNTIME_DIR");
    if (socket.empty() || bus.empty() || runtime.empty()) return std::nullopt;
    // Mutter's services and PipeWire are found on the session's bus and in its runtime folder.
    return Session{"GNOME (Mutter)", socket,
                   {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"XDG_RUNTIME_DIR", runtime}}};
}

void shareAndWatch(const Session& session) {
    std::string error;
    auto client = test::WaylandTestClient::connect(session.socket, error);
    ASSERT_TRUE(client) << error;
    ASSERT_TRUE(client->showWindow(0xffd02020));  // red, the whole output

    ThrowawayUser user;
    Environment environment = user.environment();
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["WAYLAND_DISPLAY"] = session.socket;
    environment["DISPLAY"] = std::nullopt;  // no X server to fall back on
    for (const auto& [name, value] : session.environment) environment[name] = value;
    ChildProcess host({DESKLING_HOST_PROGRAM, "--headless", "--json"}, environment);
    const auto shared = host.waitFor(
        [](const nlohmann::json& state) {
            return state.value("sharing", false) && state["port"].is_number() &&
                   state["code"].is_string();
        },
        30);
    ASSERT_TRUE(shared) << host.standardError();
    const nlohmann::json state = host.objects().at(*shared);
    EXPECT_EQ(state["desktop"], session.desktop);
    EXPECT_EQ(state["display"], session.socket);
    EXPECT_EQ(state["screenPermission"], true);
    EXPECT_EQ(state["inputPermission"], true);

    const std::filesystem::path saved = user.root() / "frames";
    auto phone = startDevice({"--code", state["code"].get<std::string>(), "--host", "127.0.0.1",
                              "--port", std::to_string(state["port"].get<int>()), "--frames", "2",
                              "--save", saved.string()});
    ASSERT_TRUE(phone->waitFor(isEvent("acknowledgement"), 20)) << phone->standardError();
    client->paint(0xff2040e0);  // blue: the second frame shows it
    ASSERT_TRUE(client->waitUntil(
        [&] { return eventsNamed(phone->objects(), "frame").size() >= 2; }, 20))
        << phone->standardError();
    const auto frames = eventsNamed(phone->objects(), "frame");
    const auto first = decode(readFile(frames[0]["saved"].get<std::string>()));
    const auto second = decode(readFile(frames[1]["saved"].get<std::string>()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width, 1440);
    EXPECT_EQ(first->height, 810);
    EXPECT_TRUE(near(first->at(720, 405), 0xd02020)) << std::hex << first->at(720, 405);
    EXPECT_TRUE(near(second->at(720, 405), 0x2040e0)) << std::hex << second->at(720, 405);

    EXPECT_EQ(phone->wait(20), 0) << phone->standardError();
    ASSERT_TRUE(host.signal(SIGINT));
    EXPECT_EQ(host.wait(15), 0) << host.standardError();
}

TEST(WaylandSessionTest, AWlrootsSessionIsSharedThroughItsProtocols) {
    const auto session = wlrootsSession();
    if (!session) GTEST_SKIP() << "no headless sway (scripts/test starts one)";
    shareAndWatch(*session);
}

TEST(WaylandSessionTest, AGnomeSessionIsSharedThroughMuttersServices) {
    const auto session = gnomeSession();
    if (!session) GTEST_SKIP() << "no headless Mutter (scripts/test starts one)";
    shareAndWatch(*session);
}

}  // namespace
}  // namespace deskling::testing
