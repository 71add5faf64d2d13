#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/main_queue.h"
#include "platform/network.h"
#include "platform/translatable.h"
#include "protocol/packet_buffer.h"

namespace deskling {

// One device's connection as a packet channel: starts the connection with a handshake deadline,
// cuts the received stream into packets, frames outgoing ones, and ends exactly once with a
// reason. Everything, callbacks included, happens on the main queue.
//
// Hold it in a std::shared_ptr (the platform's handlers refer back to it weakly); close it before
// dropping it: destruction neither cancels the connection nor calls onClose.
class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
public:
    static constexpr double handshakeDeadlineSeconds = 12.0;
    static constexpr std::size_t receiveChunkLength = 65'536;

    static constexpr std::string_view handshakeTimeoutReason =
        "Couldn\u2019t connect. Check the pairing code and that both devices are on the same "
        "Wi-Fi.";
    static constexpr std::string_view connectionFailedReason = QT_TRANSLATE_NOOP(
        "Deskling",
        "Connection failed. Check the pairing code, Wi-Fi, and this computer\u2019s firewall.");
    static constexpr std::string_view cancelledReason = "Disconnected.";
    static constexpr std::string_view invalidMessageReason =
        QT_TRANSLATE_NOOP("Deskling", "The other device sent an invalid message.");
    static constexpr std::string_view disconnectedReason =
        QT_TRANSLATE_NOOP("Deskling", "The other device disconnected.");
    static constexpr std::string_view sendFailedReason =
        QT_TRANSLATE_NOOP("Deskling", "The connection was interrupted.");

    PeerConnection(std::shared_ptr<platform::Connection> connection, platform::MainQueue& queue);
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    std::function<void()> onReady;
    std::function<void(PacketKind, Bytes payload)> onPacket;
    std::function<void(const std::string& reason)> onClose;

    // Called once, with the object already owned by a std::shared_ptr.
    void start();
    // Frames and writes at once; does nothing once closed or for a payload above
    // PacketBuffer::maximumPayloadLength.
    void send(PacketKind kind, std::span<const std::uint8_t> payload);
    // Like send() when nothing is waiting to go out; otherwise the packet is kept back until the
    // backlog drains or another packet is sent, and a later one replaces it: for messages whose
    // latest value is all that matters.
    void sendLatest(PacketKind kind, std::span<const std::uint8_t> payload);
    // Like send() for a payload in pieces, written behind the header as they are: a large
    // payload kept in parts elsewhere is not joined or copied into a packet first.
    void sendPieces(PacketKind kind, platform::MessagePieces payload);
    // Ends the channel; later calls (also from inside onClose) do nothing.
    void close(std::string reason);

    [[nodiscard]] bool isClosed() const { return closed_; }
    // Received bytes waiting to complete a packet.
    [[nodiscard]] std::size_t bufferedByteCount() const { return buffer_.bytes().size(); }
    // Packet bytes written that the connection has not yet handed to the system, a packet kept
    // back by sendLatest() not included.
    [[nodiscard]] std::size_t unsentByteCount() const { return unsentBytes_; }
    // When the oldest of those was written; absent when nothing waits.
    [[nodiscard]] std::optional<double> oldestUnsentAt() const;

private:
    void stateChanged(platform::ConnectionState state);
    void receive();
    void received(std::vector<std::uint8_t> content, bool isComplete, bool failed);
    void write(std::vector<std::uint8_t> packet);
    void writePieces(platform::MessagePieces packet);
    platform::Connection::SendCompletion completionOfWrite();
    void written();
    // Writes the packet sendLatest() kept back, if any.
    void writeKeptBack();

    std::shared_ptr<platform::Connection> connection_;
    platform::MainQueue& queue_;
    PacketBuffer buffer_;
    bool closed_ = false;
    std::shared_ptr<platform::WorkItem> handshakeTimeout_;
    struct Unsent {
        std::size_t length;
        double writtenAt;
    };
    // In the order written; the connection completes them in that order.
    std::deque<Unsent> unsent_;
    std::size_t unsentBytes_ = 0;
    std::optional<std::vector<std::uint8_t>> keptBack_;
};

}  // namespace deskling
