#include "host_fixture.h"

namespace deskling::testing {
namespace {

using platform::ConnectionState;

TEST_F(HostTest, AfterTheHandshakeTheDeviceGetsHelloThenStatusThenFrames) {
    share();
    auto device = connect();
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(host->status(), "Your desktop is being shared.");
    frame();

    auto sent = packets(*device);
    ASSERT_EQ(kinds(*device),
              (std::vector<PacketKind>{PacketKind::hello, PacketKind::status, PacketKind::frame}));
    auto hello = DesktopHello::decode(sent[0].payload);
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, (DesktopHello{1, "Studio", 1440, 900, host->hostID(), true}));
    EXPECT_EQ(*HostControlStatus::decode(sent[1].payload),
              (HostControlStatus{true, 0, "Accessibility"}));
    EXPECT_EQ(sent[2].payload.at(0), 0xFF);  // a JPEG
    EXPECT_EQ(sent[2].payload.at(1), 0xD8);
}

TEST_F(HostTest, OneFrameIsInFlightUntilTheDeviceAcknowledgesIt) {
    share();
    auto device = connect();
    send(*device, PacketKind::frameAcknowledgement, "");  // none in flight: nothing changes
    frame();
    frame();  // held back, then replaced by the newer one: never queued
    frame();
    EXPECT_EQ(count(*device, PacketKind::frame), 1u);
    send(*device, PacketKind::frameAcknowledgement, "");
    EXPECT_EQ(count(*device, PacketKind::frame), 2u)
        << "the newest change made meanwhile goes out on the acknowledgement";
    send(*device, PacketKind::frameAcknowledgement, "");
    EXPECT_EQ(count(*device, PacketKind::frame), 2u) << "nothing was held: nothing more to send";
    frame();
    EXPECT_EQ(count(*device, PacketKind::frame), 3u);
}

TEST_F(HostTest, ADeviceThatStopsAcknowledgingIsDroppedBetweenEightAndNineSeconds) {
    share();
    auto device = connect();
    queue.advance(0.5);  // between two health ticks
    frame();
    queue.advance(8.0);
    EXPECT_TRUE(host->isConnected());
    queue.advance(1.0);
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(host->status(),
              "The iPhone stopped responding. Connect again to resume. Ready for another "
              "connection.");
    // The next device is welcome.
    auto next = connect();
    EXPECT_TRUE(host->isConnected());
}

TEST_F(HostTest, TheHealthTickResendsTheControlStatusEverySecond) {
    share();
    auto device = connect();
    const auto before = count(*device, PacketKind::status);
    queue.advance(3.0);
    EXPECT_EQ(count(*device, PacketKind::status), before + 3);
}

std::string helloOfLength(std::size_t length, int version = 1) {
    std::string prefix = "{\"version\":" + std::to_string(version) +
                         ",\"width\":1,\"height\":1,\"name\":\"Pad\",\"pad\":\"";
    std::string suffix = "\"}";
    return prefix + std::string(length - prefix.size() - suffix.size(), 'x') + suffix;
}

TEST_F(HostTest, TheDevicesHelloIsHeldToItsLimitAndVersion) {
    struct Case {
        std::string payload;
        bool staysConnected;
    };
    const Case cases[] = {
        {helloOfLength(4096), true}, {helloOfLength(4097), false}, {helloOfLength(200, 2), false},
        {"{\"version\":1}", false},  {"not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 40) + "… (" + std::to_string(c.payload.size()) + ")");
        if (!host->isSharing()) share();
        auto device = connect();
        send(*device, PacketKind::hello, c.payload);
        EXPECT_EQ(host->isConnected(), c.staysConnected);
        if (c.staysConnected) {
            EXPECT_EQ(host->peerName(), "Pad");
            host->stop();
        } else {
            EXPECT_EQ(host->status(),
                      "Incompatible Deskling version. Ready for another connection.");
        }
    }
}

TEST_F(HostTest, ThePeerNameKeepsItsFirstEightyCharacters) {
    share();
    auto device = connect();
    std::string name;
    for (int i = 0; i < 100; ++i) name += "e\u0301";  // each is one character of two code points
    send(*device, PacketKind::hello,
         "{\"version\":1,\"name\":\"" + name + "\",\"width\":0,\"height\":0}");
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += "e\u0301";
    EXPECT_EQ(host->peerName(), expected);
    send(*device, PacketKind::hello,
         "{\"version\":1,\"name\":\"Kitchen iPad\",\"width\":0,\"height\":0}");
    EXPECT_EQ(host->peerName(), "Kitchen iPad");
}

std::string inputOfLength(std::size_t length) {
    std::string prefix = "{\"action\":\"move\",\"x\":1,\"y\":0,\"pad\":\"";
    return prefix + std::string(length - prefix.size() - 2, 'x') + "\"}";
}

TEST_F(HostTest, InputIsCountedOnlyWhenWithinItsLimitAndDecodable) {
    share();
    auto device = connect();
    send(*device, PacketKind::input, inputOfLength(1025));
    send(*device, PacketKind::input, "{\"action\":\"tap\",\"x\":0,\"y\":0}");
    EXPECT_EQ(host->receivedInputCount(), 0);
    EXPECT_TRUE(input.posted.empty());
    EXPECT_TRUE(host->isConnected());
    send(*device, PacketKind::input, inputOfLength(1024));
    EXPECT_EQ(host->receivedInputCount(), 1);
    EXPECT_EQ(input.posted.size(), 1u);
    // A number beyond a double decodes as infinity: counted, then dropped by the gate.
    send(*device, PacketKind::input, "{\"action\":\"move\",\"x\":1e400,\"y\":0}");
    EXPECT_EQ(host->receivedInputCount(), 2);
    EXPECT_EQ(input.posted.size(), 1u);
}

TEST_F(HostTest, TheFirstInputOfASessionSendsAControlStatusAtOnce) {
    share();
    auto device = connect();
    const auto before = statuses(*device).size();
    sendInput(*device, inputOf(RemoteInput::Action::move, 1, 1));
    sendInput(*device, inputOf(RemoteInput::Action::move, 1, 1));
    auto sent = statuses(*device);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().receivedInputCount, 1);
    // An input the gate drops is still counted.
    sendInput(*device, inputOf(RemoteInput::Action::move, 5000, 0));
    EXPECT_EQ(host->receivedInputCount(), 3);
}

TEST_F(HostTest, ASecondDeviceIsRefusedWhileTheFirstStreams) {
    share();
    auto first = connect();
    auto second = network.last().offer();
    EXPECT_EQ(second->cancelCount, 1);
    EXPECT_EQ(second->startCount, 0);
    queue.runUntilIdle();
    EXPECT_TRUE(host->isConnected());
    frame();
    EXPECT_EQ(count(*first, PacketKind::frame), 1u);
}

TEST_F(HostTest, AHeldButtonIsReleasedExactlyOnceWhenTheSessionEnds) {
    auto releases = [&] {
        return std::count_if(input.posted.begin(), input.posted.end(), [](const auto& e) {
            return e.type() == platform::InputEventType::leftMouseUp;
        });
    };
    struct Case {
        std::string name;
        std::function<void(HostTest&, FakeConnection&)> end;
    };
    const Case cases[] = {
        {"device closes",
         [](HostTest& t, FakeConnection& d) {
             d.deliver({}, true);
             t.queue.runUntilIdle();
         }},
        {"sharing stops", [](HostTest& t, FakeConnection&) { t.host->stop(); }},
        {"input control withdrawn",
         [](HostTest& t, FakeConnection&) {
             t.input.allowed = false;
             t.host->refreshPermissions();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.allowed = true;
        if (!host->isSharing()) share();
        auto device = connect();
        sendInput(*device, inputOf(RemoteInput::Action::buttonDown));
        const auto before = releases();
        c.end(*this, *device);
        EXPECT_EQ(releases(), before + 1);
        // Nothing is held any more: a later end or button-up releases nothing.
        host->stop();
        EXPECT_EQ(releases(), before + 1);
        const auto& up = input.posted.back();
        EXPECT_EQ(up.clickState(), 1);
    }
}

TEST_F(HostTest, ACaptureThatCannotStartEndsTheSessionWithItsReason) {
    captureService.nextStartFailure = platform::CaptureError{"The display is gone."};
    share();
    auto device = connect();
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(count(*device, PacketKind::frame), 0u);
    EXPECT_EQ(
        host->status(),
        "Couldn\u2019t capture the screen: The display is gone. Ready for another connection.");
}

TEST_F(HostTest, ACaptureThatStopsWithAnErrorEndsTheSession) {
    share();
    auto device = connect();
    // The error handler closes the peer, whose teardown clears the capture's handlers
    // while the capture is still calling one of them.
    captureService.delegates.back().lock()->didStopWithError({"The X server went away."});
    queue.runUntilIdle();
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(host->status(),
              "Screen capture stopped: The X server went away. Ready for another connection.");
    host->waitForCaptureStops();
    EXPECT_EQ(captureService.last().stops, 1);
}

TEST_F(HostTest, ACaptureThatStartsAfterItsSessionEndedIsStoppedAgain) {
    captureService.holdStarts = true;
    share();
    auto device = connect();
    EXPECT_EQ(host->status(), "Starting the desktop stream\u2026");
    device->deliver({}, true);
    queue.runUntilIdle();
    FakeStream& stream = captureService.last();
    host->waitForCaptureStops();
    const int stopsAfterTeardown = stream.stops;
    stream.pendingStart(std::nullopt);
    queue.runUntilIdle();
    host->waitForCaptureStops();
    EXPECT_GE(stream.stops, stopsAfterTeardown);
    EXPECT_EQ(host->status(), "The other device disconnected. Ready for another connection.");
}

TEST_F(HostTest, StoppingDuringASessionClosesTheDeviceAndEndsWithSharingOff) {
    share();
    auto device = connect();
    std::vector<std::string> seen;
    QObject::connect(host.get(), &MacHost::statusChanged, [&] { seen.push_back(host->status()); });
    host->stop();
    EXPECT_EQ(seen.front(), "Sharing stopped on this computer. Ready for another connection.");
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_GE(device->cancelCount, 1);
}

TEST_F(HostTest, TheControlStatusNamesThePermissionOfTheSystem) {
    workspace.newerSystem = true;
    share();
    auto device = connect();
    EXPECT_EQ(statuses(*device).front().permissionName, "Device Control and Data Access");
}

TEST_F(HostTest, AHandshakeThatFailsIsShownAndTheNextDeviceIsWelcome) {
    share();
    auto device = network.last().offer();
    queue.advance(12.0);
    EXPECT_EQ(host->status(),
              "Couldn\u2019t connect. Check the pairing code and that both devices are on the "
              "same Wi-Fi. Ready for another connection.");
    auto next = connect();
    EXPECT_TRUE(host->isConnected());
}

// A connection from `address`, handed to the host as the listener does.
std::shared_ptr<FakeConnection> offerFrom(FakeListener& listener, const std::string& address) {
    auto connection = std::make_shared<FakeConnection>();
    connection->address = address;
    listener.connectionHandler(connection);
    return connection;
}

TEST_F(HostTest, SilentHandshakesDoNotKeepOutTheDeviceThatFinishesFirst) {
    FakeListener& listener = share();
    auto silent = offerFrom(listener, "198.51.100.7");
    auto alsoSilent = offerFrom(listener, "198.51.100.7");
    queue.advance(5.0);
    auto device = offerFrom(listener, "192.0.2.20");
    ASSERT_EQ(device->startCount, 1) << "started beside the silent ones";
    device->report(ConnectionState::ready);
    queue.runUntilIdle();
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(host->status(), "Your desktop is being shared.");
    EXPECT_EQ(silent->cancelCount, 1);
    EXPECT_EQ(alsoSilent->cancelCount, 1);
    // The others' deadlines and late states change nothing.
    silent->report(ConnectionState::ready);
    queue.advance(12.0);
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(device->cancelCount, 0);
    frame();
    EXPECT_EQ(count(*device, PacketKind::frame), 1u);
    EXPECT_TRUE(silent->sends.empty());
}

TEST_F(HostTest, HandshakesAreBoundedInAllAndPerAddress) {
    FakeListener& listener = share();
    std::vector<std::shared_ptr<FakeConnection>> held;
    held.push_back(offerFrom(listener, "198.51.100.1"));
    held.push_back(offerFrom(listener, "198.51.100.1"));
    auto third = offerFrom(listener, "198.51.100.1");
    EXPECT_EQ(third->startCount, 0) << "a third from one address is refused before TLS";
    EXPECT_EQ(third->cancelCount, 1);
    for (int i = 2; i <= 7; ++i)
        held.push_back(offerFrom(listener, "198.51.100." + std::to_string(i)));
    auto ninth = offerFrom(listener, "203.0.113.9");
    EXPECT_EQ(ninth->startCount, 0) << "no more than eight in all";
    for (const auto& connection : held) EXPECT_EQ(connection->startCount, 1);

    // A handshake that ends frees its place, and its reason is shown while no device is there.
    held.front()->report(ConnectionState::failed);
    queue.runUntilIdle();
    EXPECT_EQ(host->status(),
              "Connection failed. Check the pairing code, Wi-Fi, and this computer\u2019s "
              "firewall. Ready for "
              "another connection.");
    auto device = offerFrom(listener, "203.0.113.9");
    EXPECT_EQ(device->startCount, 1);
    device->report(ConnectionState::ready);
    queue.runUntilIdle();
    EXPECT_TRUE(host->isConnected());
    // Once a device is connected, every other connection is refused before TLS.
    auto later = offerFrom(listener, "203.0.113.10");
    EXPECT_EQ(later->startCount, 0);
    EXPECT_EQ(later->cancelCount, 1);
}

TEST_F(HostTest, StoppingClosesHandshakesStillRunning) {
    FakeListener& listener = share();
    auto pending = offerFrom(listener, "198.51.100.7");
    host->stop();
    EXPECT_EQ(pending->cancelCount, 1);
    EXPECT_EQ(host->status(), "Sharing is off.");
}

TEST_F(HostTest, ADeviceThatStopsReadingHoldsAboutOneFrameAndIsDroppedAfterEightSeconds) {
    share();
    auto device = connect();
    device->holdSends = true;  // from here nothing reaches the network
    frame();
    send(*device, PacketKind::frameAcknowledgement, "");  // acknowledged, yet not read
    frame();
    frame();
    EXPECT_EQ(count(*device, PacketKind::frame), 1u) << "no second frame behind an unsent one";
    const auto statusesBefore = count(*device, PacketKind::status);
    queue.advance(3.0);
    EXPECT_EQ(count(*device, PacketKind::status), statusesBefore)
        << "statuses are kept back, not queued behind the frame";
    queue.advance(5.0);
    EXPECT_TRUE(host->isConnected()) << "eight seconds are allowed";
    queue.advance(1.0);
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(host->status(),
              "The iPhone stopped responding. Connect again to resume. Ready for another "
              "connection.");
}

TEST_F(HostTest, AFrameHeldBehindAFullConnectionGoesOutOnceItDrains) {
    share();
    auto device = connect();
    device->holdSends = true;
    frame();
    send(*device, PacketKind::frameAcknowledgement, "");  // acknowledged, yet not read
    frame();  // held: the connection still holds the first
    const auto sendsBefore = device->sends.size();
    for (std::size_t i = 0; i < sendsBefore; ++i) {
        if (device->sends[i].completion) device->sends[i].completion(std::nullopt);
    }
    queue.runUntilIdle();
    EXPECT_EQ(count(*device, PacketKind::frame), 1u);
    queue.advance(1.0);
    EXPECT_EQ(count(*device, PacketKind::frame), 2u) << "the next tick sends what was held";
}

TEST_F(HostTest, AKeptBackStatusGoesOutOnceTheBacklogDrainsWithTheLatestValues) {
    share();
    auto device = connect();
    device->holdSends = true;
    frame();
    sendInput(*device, inputOf(RemoteInput::Action::move, 1, 1));  // a status at once: kept back
    sendInput(*device, inputOf(RemoteInput::Action::move, 1, 1));
    queue.advance(1.0);  // the tick's status replaces it
    const auto sendsBefore = device->sends.size();
    for (std::size_t i = 0; i < sendsBefore; ++i) {
        if (device->sends[i].completion) device->sends[i].completion(std::nullopt);
    }
    queue.runUntilIdle();
    ASSERT_EQ(device->sends.size(), sendsBefore + 1);
    auto kept = statuses(*device).back();
    EXPECT_EQ(kept.receivedInputCount, 2);
    EXPECT_TRUE(host->isConnected());
}

}  // namespace
}  // namespace deskling::testing
