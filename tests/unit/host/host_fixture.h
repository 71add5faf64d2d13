#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_login_item.h"
#include "host/mac_host.h"
#include "host_fakes.h"
#include "in_memory_keyring.h"
#include "in_memory_user_defaults.h"
#include "manual_queue.h"
#include "pairing/pairing_store.h"
#include "protocol/packet_buffer.h"

namespace deskling::testing {

// A host over fakes, with helpers to share, connect a device and read what it was sent.
class HostTest : public ::testing::Test {
public:  // table-driven cases reach the fakes through the fixture
    ManualQueue queue;
    FakeNetwork network;
    FakeDisplayService displays{queue};
    FakeCaptureService captureService;
    FakeInputEvents input;
    InMemoryKeyring keyring;
    FakeWorkspace workspace;
    FakeApplicationEvents application;
    FakeFirewallProbe firewall;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeLoginItem::State> loginItem = std::make_shared<FakeLoginItem::State>();
    std::shared_ptr<FakeWindow::State> window = std::make_shared<FakeWindow::State>();
    std::unique_ptr<MacHost> host;
    // Made as the desktop application makes it; a headless host sets this false.
    bool desktopApplication = true;

    void SetUp() override { makeHost(); }
    void TearDown() override {
        if (host) host->waitForCaptureStops();
    }

    void makeHost() {
        if (host) host->waitForCaptureStops();
        host.reset();
        HostServices services{queue,
                              network,
                              displays,
                              captureService,
                              input,
                              keyring,
                              workspace,
                              application,
                              defaults,
                              std::make_unique<FakeLoginItem>(loginItem),
                              [state = window](MacHost&) {
                                  ++state->created;
                                  return std::make_unique<FakeWindow>(state);
                              }};
        services.configuresLoginItemAtLaunch = desktopApplication;
        services.firewall = &firewall;
        host = std::make_unique<MacHost>(std::move(services));
    }

    // Starts sharing and reports the listener ready and registered.
    FakeListener& share(const std::string& registeredName = "Studio") {
        host->start(true);
        queue.runUntilIdle();
        FakeListener& listener = network.last();
        listener.report(platform::ListenerState::ready);
        listener.registered(registeredName);
        return listener;
    }

    // A device whose handshake completed and whose capture started.
    std::shared_ptr<FakeConnection> connect() {
        auto connection = network.last().offer();
        connection->report(platform::ConnectionState::ready);
        queue.runUntilIdle();
        return connection;
    }

    static std::vector<Packet> packets(const FakeConnection& connection) {
        PacketBuffer buffer;
        std::vector<Packet> all;
        for (const auto& send : connection.sends) {
            for (auto& packet : buffer.append(send.content)) all.push_back(std::move(packet));
        }
        return all;
    }
    static std::vector<PacketKind> kinds(const FakeConnection& connection) {
        std::vector<PacketKind> result;
        for (const auto& packet : packets(connection)) result.push_back(packet.kind);
        return result;
    }
    static std::size_t count(const FakeConnection& connection, PacketKind kind) {
        std::size_t n = 0;
        for (const auto& packet : packets(connection)) n += packet.kind == kind;
        return n;
    }
    static std::vector<HostControlStatus> statuses(const FakeConnection& connection) {
        std::vector<HostControlStatus> result;
        for (const auto& packet : packets(connection)) {
            if (packet.kind == PacketKind::status)
                result.push_back(*HostControlStatus::decode(packet.payload));
        }
        return result;
    }

    void send(FakeConnection& connection, PacketKind kind, const std::string& payload) {
        connection.deliver(
            PacketBuffer::encode(kind, std::vector<std::uint8_t>(payload.begin(), payload.end())));
        queue.runUntilIdle();
    }
    void sendInput(FakeConnection& connection, const RemoteInput& message) {
        auto payload = message.encode();
        ASSERT_TRUE(payload);
        connection.deliver(PacketBuffer::encode(PacketKind::input, *payload));
        queue.runUntilIdle();
    }
    // A frame from the running capture, delivered to the host.
    void frame() {
        captureService.last().deliverFrame();
        queue.runUntilIdle();
    }

    std::optional<std::string> storedCode() {
        return PairingStore::read<std::string>(keyring, MacHost::pairingCodeAccount);
    }
};

inline RemoteInput inputOf(RemoteInput::Action action, double x = 0, double y = 0) {
    RemoteInput input;
    input.action = action;
    input.x = x;
    input.y = y;
    return input;
}

}  // namespace deskling::testing
