#pragma once

#include "event_loop.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "transport/peer_connection.h"
#include "transport/secure_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace deskling::testing {

// What one side of a session saw, in order.
struct PeerLog {
    bool ready = false;
    std::vector<Packet> packets;
    std::vector<std::string> closes;
};

inline std::shared_ptr<PeerConnection> observe(std::shared_ptr<PeerConnection> peer,
                                               std::shared_ptr<PeerLog> log) {
    peer->onReady = [log] { log->ready = true; };
    peer->onPacket = [log](PacketKind kind, Bytes payload) {
        log->packets.push_back({kind, std::move(payload)});
    };
    peer->onClose = [log](const std::string& reason) { log->closes.push_back(reason); };
    return peer;
}

// A listener on the real backend that wraps every incoming connection in a started PeerConnection,
// as the host does for its one device.
class TestHost {
public:
    explicit TestHost(const std::string& code,
                      std::shared_ptr<platform::ServiceAdvertiser> advertiser = nullptr)
        : network_(std::move(advertiser)),
          listener(network_.makeListener(SecureConnection::parameters(code))) {}

    void start() {
        listener->setStateUpdateHandler([this](platform::ListenerState state, const auto&) {
            if (state == platform::ListenerState::ready) ready = true;
        });
        listener->setNewConnectionHandler([this](std::shared_ptr<platform::Connection> connection) {
            auto log = std::make_shared<PeerLog>();
            auto peer =
                observe(std::make_shared<PeerConnection>(std::move(connection), queue), log);
            peer->onReady = [this, log, weak = std::weak_ptr<PeerConnection>(peer)] {
                log->ready = true;
                if (auto self = weak.lock(); self && onPeerReady) onPeerReady(*self);
            };
            peers.push_back(peer);
            logs.push_back(log);
            peer->start();
        });
        listener->start(queue);
        ASSERT_TRUE(runUntil([this] { return ready; })) << "listener never became ready";
    }

    ~TestHost() {
        for (auto& peer : peers) peer->close("test over");
        listener->cancel();
    }

    std::uint16_t port() const { return listener->port().value_or(0); }

    platform::QtMainQueue queue;

private:
    platform::QtNetwork network_;

public:
    std::shared_ptr<platform::Listener> listener;
    bool ready = false;
    std::function<void(PeerConnection&)> onPeerReady;
    std::vector<std::shared_ptr<PeerConnection>> peers;
    std::vector<std::shared_ptr<PeerLog>> logs;
};

}  // namespace deskling::testing
