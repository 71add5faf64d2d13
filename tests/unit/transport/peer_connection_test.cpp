#include "transport/peer_connection.h"

#include "fake_connection.h"
#include "manual_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace deskling {
namespace {

using platform::ConnectionState;

Bytes packet(PacketKind kind, Bytes payload) { return PacketBuffer::encode(kind, payload); }

Bytes join(std::vector<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class PeerConnectionTest : public ::testing::Test {
protected:
    PeerConnectionTest() {
        connection->holdSends = true;  // the tests complete writes themselves
        peer = std::make_shared<PeerConnection>(connection, queue);
        peer->onReady = [this] { events.push_back("ready"); };
        peer->onPacket = [this](PacketKind kind, Bytes payload) {
            events.push_back("packet " + std::to_string(static_cast<int>(kind)) + " " +
                             std::string(payload.begin(), payload.end()));
        };
        peer->onClose = [this](const std::string& reason) { closes.push_back(reason); };
    }

    void startReady() {
        peer->start();
        connection->report(ConnectionState::ready);
        queue.runUntilIdle();
    }

    testing::ManualQueue queue;
    std::shared_ptr<testing::FakeConnection> connection =
        std::make_shared<testing::FakeConnection>();
    std::shared_ptr<PeerConnection> peer;
    std::vector<std::string> events;
    std::vector<std::string> closes;
};

TEST_F(PeerConnectionTest, HandshakeDeadlineClosesAtTwelveSecondsNotBefore) {
    peer->start();
    EXPECT_EQ(connection->startCount, 1);
    connection->report(ConnectionState::waiting);  // ignored: only the deadline ends it
    queue.advance(11.999);
    EXPECT_TRUE(closes.empty());
    queue.advance(0.001);
    EXPECT_EQ(closes,
              std::vector<std::string>{std::string(PeerConnection::handshakeTimeoutReason)});
    EXPECT_EQ(connection->cancelCount, 1);
    EXPECT_FALSE(connection->stateHandler);
}

TEST_F(PeerConnectionTest, ReadyAtElevenSecondsStaysOpenPastTheDeadline) {
    peer->start();
    queue.advance(11.0);
    connection->report(ConnectionState::ready);
    queue.advance(30.0);
    EXPECT_TRUE(closes.empty());
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    // onReady runs before the first read is armed; one read of 1 to 65,536 bytes.
    ASSERT_EQ(connection->receives.size(), 1u);
    EXPECT_EQ(connection->receives.front().minimum, 1u);
    EXPECT_EQ(connection->receives.front().maximum, 65'536u);
}

TEST_F(PeerConnectionTest, ConnectionStatesMapToTheirReasonsAndTheDeadlineStaysQuiet) {
    const std::pair<ConnectionState, std::string_view> cases[] = {
        {ConnectionState::failed, PeerConnection::connectionFailedReason},
        {ConnectionState::cancelled, PeerConnection::cancelledReason},
    };
    for (const auto& [state, reason] : cases) {
        auto fake = std::make_shared<testing::FakeConnection>();
        auto subject = std::make_shared<PeerConnection>(fake, queue);
        std::vector<std::string> seen;
        subject->onClose = [&seen](const std::string& text) { seen.push_back(text); };
        subject->start();
        fake->report(state);
        queue.advance(20.0);
        EXPECT_EQ(seen, std::vector<std::string>{std::string(reason)});
        EXPECT_EQ(fake->cancelCount, 1);
        subject->close("late");  // nothing: already closed
        EXPECT_EQ(seen.size(), 1u);
    }
}

TEST_F(PeerConnectionTest, CloseHappensOnceEvenFromInsideOnClose) {
    int calls = 0;
    peer->onClose = [this, &calls](const std::string& reason) {
        ++calls;
        closes.push_back(reason);
        peer->close("again from inside");
    };
    startReady();
    peer->close("first");
    peer->close("second");
    queue.runUntilIdle();  // the cancellation comes back to no handler
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closes, std::vector<std::string>{"first"});
    EXPECT_EQ(connection->cancelCount, 1);
    EXPECT_TRUE(peer->isClosed());
    EXPECT_FALSE(peer->onClose);
    EXPECT_FALSE(peer->onPacket);
    EXPECT_FALSE(peer->onReady);
}

TEST_F(PeerConnectionTest, OwnerMayDropThePeerInsideOnClose) {
    peer->onClose = [this](const std::string& reason) {
        closes.push_back(reason);
        peer.reset();
    };
    startReady();
    connection->deliver({}, /*isComplete=*/true);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(closes, std::vector<std::string>{std::string(PeerConnection::disconnectedReason)});
}

TEST_F(PeerConnectionTest, CloseWhileHandlingAPacketStopsDeliveryAndReading) {
    peer->onPacket = [this](PacketKind, Bytes payload) {
        events.push_back(std::string(payload.begin(), payload.end()));
        peer->close("owner closed");
    };
    startReady();
    connection->deliver(join({packet(PacketKind::hello, {'a'}), packet(PacketKind::input, {'b'})}));
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "a"}));
    EXPECT_EQ(closes, std::vector<std::string>{"owner closed"});
    EXPECT_TRUE(connection->receives.empty());
}

TEST_F(PeerConnectionTest, ReadLoopDeliversPacketsAcrossChunksInOrder) {
    startReady();
    const Bytes stream =
        join({packet(PacketKind::hello, {'h', 'i'}), packet(PacketKind::input, {'x'})});
    connection->deliver(Bytes(stream.begin(), stream.begin() + 3));
    connection->deliver({});  // an empty chunk simply re-arms the read
    connection->deliver(Bytes(stream.begin() + 3, stream.end()));
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "packet 3 hi", "packet 2 x"}));
    EXPECT_EQ(connection->receives.size(), 1u);
    EXPECT_TRUE(closes.empty());
}

TEST_F(PeerConnectionTest, EndOfStreamOrErrorAfterAPacketDeliversItThenCloses) {
    for (bool withError : {false, true}) {
        auto fake = std::make_shared<testing::FakeConnection>();
        auto subject = std::make_shared<PeerConnection>(fake, queue);
        std::vector<std::string> seen;
        subject->onPacket = [&seen](PacketKind, Bytes payload) {
            seen.emplace_back(payload.begin(), payload.end());
        };
        subject->onClose = [&seen](const std::string& reason) { seen.push_back(reason); };
        subject->start();
        fake->report(ConnectionState::ready);
        fake->deliver(packet(PacketKind::status, {'s'}), /*isComplete=*/!withError, withError);
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"s", std::string(PeerConnection::disconnectedReason)}));
        EXPECT_TRUE(fake->receives.empty());
    }
}

TEST_F(PeerConnectionTest, InvalidHeaderClosesWithoutDeliveringAnyPacketOfTheChunk) {
    // Bad headers: a length one above the maximum (refused before any payload arrives), and an
    // unknown kind byte, each behind a valid packet in the same chunk.
    const Bytes oversized = {0x00, 0x40, 0x00, 0x01, 0x01};
    const Bytes unknownKind = {0x00, 0x00, 0x00, 0x00, 0x09};
    for (const Bytes& bad : {oversized, unknownKind}) {
        auto fake = std::make_shared<testing::FakeConnection>();
        auto subject = std::make_shared<PeerConnection>(fake, queue);
        std::vector<std::string> seen;
        subject->onPacket = [&seen](PacketKind, Bytes) { seen.push_back("packet"); };
        subject->onClose = [&seen](const std::string& reason) { seen.push_back(reason); };
        subject->start();
        fake->report(ConnectionState::ready);
        fake->deliver(join({packet(PacketKind::hello, {'a'}), bad}));
        EXPECT_EQ(seen,
                  std::vector<std::string>{std::string(PeerConnection::invalidMessageReason)});
        EXPECT_TRUE(fake->receives.empty());
        EXPECT_EQ(fake->cancelCount, 1);
    }
}

TEST_F(PeerConnectionTest, SendFramesAtOnceAndDropsOversizedPayloads) {
    startReady();
    peer->send(PacketKind::status, Bytes{'o', 'k'});
    ASSERT_EQ(connection->sends.size(), 1u);
    EXPECT_EQ(connection->sends[0].content, packet(PacketKind::status, {'o', 'k'}));

    peer->send(PacketKind::frame, Bytes(PacketBuffer::maximumPayloadLength + 1, 0xAB));
    EXPECT_EQ(connection->sends.size(), 1u);
    EXPECT_FALSE(peer->isClosed());

    peer->send(PacketKind::frame, Bytes(PacketBuffer::maximumPayloadLength, 0xAB));
    ASSERT_EQ(connection->sends.size(), 2u);
    EXPECT_EQ(connection->sends[1].content.size(), 4'194'309u);

    connection->sends[0].completion(std::nullopt);
    EXPECT_TRUE(closes.empty());
}

TEST_F(PeerConnectionTest, FailedWriteClosesAndSendsAfterCloseWriteNothing) {
    startReady();
    peer->send(PacketKind::status, Bytes{'a'});
    peer->send(PacketKind::status, Bytes{'b'});
    connection->sends[0].completion(platform::NetworkError("broken pipe"));
    connection->sends[1].completion(platform::NetworkError("broken pipe"));
    EXPECT_EQ(closes, std::vector<std::string>{std::string(PeerConnection::sendFailedReason)});

    peer->send(PacketKind::status, Bytes{'c'});
    EXPECT_EQ(connection->sends.size(), 2u);
}

TEST_F(PeerConnectionTest, LateCompletionsAfterCloseDoNothing) {
    startReady();
    peer->close("bye");
    connection->deliver(packet(PacketKind::hello, {'x'}), /*isComplete=*/true);
    connection->report(ConnectionState::failed);  // handler already removed: not even reachable
    queue.advance(20.0);
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    EXPECT_EQ(closes, std::vector<std::string>{"bye"});
}

TEST_F(PeerConnectionTest, SendLatestKeepsOnePacketBackWhileEarlierWritesAreUnsent) {
    startReady();
    auto contents = [&] {
        std::vector<Bytes> all;
        for (const auto& send : connection->sends) all.push_back(send.content);
        return all;
    };
    const double firstWrittenAt = queue.now();
    peer->sendLatest(PacketKind::status, Bytes{'a'});
    EXPECT_EQ(contents(), std::vector<Bytes>{packet(PacketKind::status, {'a'})});
    EXPECT_EQ(peer->unsentByteCount(), 6u);
    queue.advance(2.0);
    EXPECT_EQ(peer->oldestUnsentAt(), firstWrittenAt);

    peer->sendLatest(PacketKind::status, Bytes{'b'});
    peer->sendLatest(PacketKind::status, Bytes{'c'});
    EXPECT_EQ(connection->sends.size(), 1u) << "kept back, the later replacing the earlier";
    EXPECT_EQ(peer->unsentByteCount(), 6u);

    // Another packet does not overtake it.
    peer->send(PacketKind::frame, Bytes{'f'});
    EXPECT_EQ(contents(), (std::vector<Bytes>{packet(PacketKind::status, {'a'}),
                                              packet(PacketKind::status, {'c'}),
                                              packet(PacketKind::frame, {'f'})}));

    // Once everything written is handed on, the kept packet follows.
    peer->sendLatest(PacketKind::status, Bytes{'d'});
    connection->sends[0].completion(std::nullopt);
    connection->sends[1].completion(std::nullopt);
    EXPECT_EQ(connection->sends.size(), 3u);
    EXPECT_EQ(peer->oldestUnsentAt(), queue.now()) << "the frame's time, not the first status's";
    connection->sends[2].completion(std::nullopt);
    ASSERT_EQ(connection->sends.size(), 4u);
    EXPECT_EQ(connection->sends[3].content, packet(PacketKind::status, {'d'}));
    connection->sends[3].completion(std::nullopt);
    EXPECT_EQ(peer->unsentByteCount(), 0u);
    EXPECT_FALSE(peer->oldestUnsentAt());
    EXPECT_TRUE(closes.empty());
}

}  // namespace
}  // namespace deskling
