#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/system_services.h"
#include "event_loop.h"
#include "event_recorder.h"
#include "host/mac_host.h"
#include "test_device.h"
#include "x_fixture.h"

namespace deskling::testing {
namespace {

// Where the X pointer is now.
platform::EventPoint pointer() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    platform::EventPoint at{double(reply->root_x), double(reply->root_y)};
    free(reply);
    xcb_disconnect(c);
    return at;
}

// One host for the whole suite, as in the program: its application observers, its
// keyring items and its preferences live as long as the process.
class HostIntegrationTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<SystemServices> services;
    static inline std::unique_ptr<MacHost> host;

    static void SetUpTestSuite() {
        services = std::make_unique<SystemServices>();
        host = std::make_unique<MacHost>(services->hostServices());
    }
    static void TearDownTestSuite() {
        host->stop();
        host->waitForCaptureStops();
        host.reset();
        services.reset();
    }
    void TearDown() override { host->stop(); }

    static void share() {
        host->start(true);
        ASSERT_TRUE(runUntil([] { return host->isSharing() && !host->isStarting(); }))
            << host->status();
    }
    // The code as a person might type it.
    static std::string typed(std::string code) {
        std::replace(code.begin(), code.end(), '-', ' ');
        std::transform(code.begin(), code.end(), code.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return code;
    }
    static std::unique_ptr<TestDevice> device(const std::string& code) {
        return std::make_unique<TestDevice>(services->network(), services->mainQueue(),
                                            *host->listeningPort(), code);
    }
};

TEST_F(HostIntegrationTest, ADeviceSeesTheDesktopAndDrivesIt) {
    XPainter painter;
    ASSERT_TRUE(painter.connected());
    painter.warpPointer(500, 500);
    painter.sync();
    share();
    ASSERT_TRUE(runUntil([] { return host->pairingQRPayload().has_value(); }))
        << "the advertisement was not registered";

    auto phone = device(typed(host->pairingCode()));
    ASSERT_TRUE(runUntil([&] { return phone->count(PacketKind::frame) == 1; })) << host->status();
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(host->status(), "Your desktop is being shared.");

    // hello, then at least one status, then frames
    const auto& packets = phone->packets();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets[0].kind, PacketKind::hello);
    EXPECT_EQ(packets[1].kind, PacketKind::status);
    auto hello = DesktopHello::decode(packets[0].payload);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->hostID, host->hostID());
    EXPECT_EQ(hello->width, 1920);
    EXPECT_EQ(hello->height, 1080);
    EXPECT_EQ(jpegSize(phone->last(PacketKind::frame)->payload), (std::pair{1440, 810}));

    // The next frame comes once acknowledged and something changed.
    phone->acknowledge();
    runFor(0.3);
    painter.fill(100, 100, 300, 200, 0xFF2020);
    painter.sync();
    ASSERT_TRUE(runUntil([&] { return phone->count(PacketKind::frame) >= 2; }));

    // A move of 10 x 5 moves the real pointer by 1.7 times that.
    const platform::EventPoint before = pointer();
    phone->send(PacketKind::input, R"({"action":"move","x":10,"y":5})");
    ASSERT_TRUE(runUntil([] { return host->receivedInputCount() == 1; }));
    runUntil([&] { return pointer() != before; }, 2.0);
    EXPECT_EQ(pointer(), (platform::EventPoint{before.x + 17, before.y + 9}));

    // Slow motion adds up instead of rounding away: ten moves of 0.2 travel 3.4 px.
    const platform::EventPoint slowStart = pointer();
    for (int i = 0; i < 10; ++i) {
        phone->send(PacketKind::input, R"({"action":"move","x":0.2,"y":0})");
    }
    ASSERT_TRUE(runUntil([] { return host->receivedInputCount() == 11; }));
    runUntil([&] { return pointer().x == slowStart.x + 3; }, 2.0);
    EXPECT_EQ(pointer(), (platform::EventPoint{slowStart.x + 3, slowStart.y}));

    // A key stroke reaches an X client: key code 0 is the key labelled A.
    EventRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    phone->send(PacketKind::input, R"({"action":"keyPress","x":0,"y":0,"keyCode":0})");
    runUntil([] { return host->receivedInputCount() == 12; });
    auto presses = EventRecorder::withoutMotion(recorder.collectPresses(2));
    ASSERT_GE(presses.size(), 1u);
    EXPECT_EQ(presses[0].type, XCB_KEY_PRESS);
    EXPECT_EQ(recorder.text(presses[0]), "a");

    host->stop();
    ASSERT_TRUE(runUntil([&] { return phone->closeReason().has_value(); }));
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_FALSE(host->isConnected());
}

TEST_F(HostIntegrationTest, ARestartKeepsTheIdentityAndAResetRevokesTheOldCode) {
    share();
    const std::string code = host->pairingCode();
    const std::string id = host->hostID();
    host->stop();
    share();
    EXPECT_EQ(host->pairingCode(), code);
    EXPECT_EQ(host->hostID(), id);

    host->resetPairing();
    EXPECT_EQ(host->status(), "Pairing reset. Start sharing and pair your devices again.");
    share();
    EXPECT_NE(host->pairingCode(), code);
    EXPECT_EQ(host->hostID(), id);

    auto remembered = device(code);
    ASSERT_TRUE(runUntil([&] { return remembered->closeReason().has_value(); }, 15.0));
    EXPECT_FALSE(remembered->ready());
    EXPECT_EQ(remembered->count(PacketKind::hello), 0u);

    auto paired = device(host->pairingCode());
    EXPECT_TRUE(runUntil([&] { return paired->count(PacketKind::hello) == 1; }));
}

}  // namespace
}  // namespace deskling::testing
