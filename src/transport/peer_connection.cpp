#include "transport/peer_connection.h"

#include <stdexcept>
#include <utility>

namespace deskling {

PeerConnection::PeerConnection(std::shared_ptr<platform::Connection> connection,
                               platform::MainQueue& queue)
    : connection_(std::move(connection)), queue_(queue) {}

void PeerConnection::start() {
    std::weak_ptr<PeerConnection> weak = weak_from_this();
    if (weak.expired()) throw std::logic_error("PeerConnection must be owned by a std::shared_ptr");

    connection_->setStateUpdateHandler(
        [weak](platform::ConnectionState state, const std::optional<platform::NetworkError>&) {
            if (auto self = weak.lock()) self->stateChanged(state);
        });
    handshakeTimeout_ = queue_.postAfter(handshakeDeadlineSeconds, [weak] {
        if (auto self = weak.lock()) self->close(std::string(handshakeTimeoutReason));
    });
    connection_->start(queue_);
}

void PeerConnection::stateChanged(platform::ConnectionState state) {
    if (closed_) return;
    switch (state) {
        case platform::ConnectionState::ready:
            if (handshakeTimeout_) handshakeTimeout_->cancel();
            if (onReady) {
                auto handler = onReady;  // the owner may close (and so drop it) from inside
                handler();
            }
            if (!closed_) receive();
            break;
        case platform::ConnectionState::failed:
            close(std::string(connectionFailedReason));
            break;
        case platform::ConnectionState::cancelled:
            close(std::string(cancelledReason));
            break;
        default:
            break;  // waiting and the rest: the deadline decides
    }
}

void PeerConnection::receive() {
    connection_->receive(
        1, receiveChunkLength,
        [weak = weak_from_this()](std::vector<std::uint8_t> content, bool isComplete,
                                  const std::optional<platform::NetworkError>& error) {
            // Holding it strongly here lets the owner drop it while handling a packet.
            if (auto self = weak.lock()) {
                self->received(std::move(content), isComplete, error.has_value());
            }
        });
}

void PeerConnection::received(std::vector<std::uint8_t> content, bool isComplete, bool failed) {
    if (closed_) return;
    if (!content.empty()) {
        std::vector<Packet> packets;
        try {
            packets = buffer_.append(content);
        } catch (const PacketBuffer::Failure&) {
            close(std::string(invalidMessageReason));
            return;
        }
        for (auto& packet : packets) {
            if (closed_) return;
            if (onPacket) {
                auto handler = onPacket;
                handler(packet.kind, std::move(packet.payload));
            }
        }
    }
    if (isComplete || failed) {
        close(std::string(disconnectedReason));
        return;
    }
    if (closed_) return;
    receive();
}

void PeerConnection::send(PacketKind kind, std::span<const std::uint8_t> payload) {
    if (closed_) return;
    if (payload.size() > PacketBuffer::maximumPayloadLength) return;
    writeKeptBack();  // it was meant to be sent before this one
    write(PacketBuffer::encode(kind, payload));
}

void PeerConnection::sendLatest(PacketKind kind, std::span<const std::uint8_t> payload) {
    if (closed_) return;
    if (payload.size() > PacketBuffer::maximumPayloadLength) return;
    if (unsent_.empty()) {
        write(PacketBuffer::encode(kind, payload));
    } else {
        keptBack_ = PacketBuffer::encode(kind, payload);
    }
}

void PeerConnection::sendPieces(PacketKind kind, platform::MessagePieces payload) {
    if (closed_) return;
    const std::size_t length = payload.size();
    if (length > PacketBuffer::maximumPayloadLength) return;
    writeKeptBack();
    // The header lives as long as the payload's pieces do.
    struct Framed {
        std::array<std::uint8_t, PacketBuffer::headerLength> header;
        std::shared_ptr<const void> payload;
    };
    auto framed = std::make_shared<Framed>(
        Framed{PacketBuffer::header(kind, length), std::move(payload.owner)});
    payload.pieces.insert(payload.pieces.begin(), std::span<const std::uint8_t>(framed->header));
    payload.owner = std::move(framed);
    writePieces(std::move(payload));
}

void PeerConnection::write(std::vector<std::uint8_t> packet) {
    unsent_.push_back({packet.size(), queue_.now()});
    unsentBytes_ += packet.size();
    connection_->send(std::move(packet), completionOfWrite());
}

void PeerConnection::writePieces(platform::MessagePieces packet) {
    const std::size_t size = packet.size();
    unsent_.push_back({size, queue_.now()});
    unsentBytes_ += size;
    connection_->sendPieces(std::move(packet), completionOfWrite());
}

platform::Connection::SendCompletion PeerConnection::completionOfWrite() {
    return [weak = weak_from_this()](const std::optional<platform::NetworkError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            self->close(std::string(sendFailedReason));
        } else {
            self->written();
        }
    };
}

void PeerConnection::written() {
    if (closed_ || unsent_.empty()) return;
    unsentBytes_ -= unsent_.front().length;
    unsent_.pop_front();
    if (unsent_.empty()) writeKeptBack();
}

void PeerConnection::writeKeptBack() {
    if (!keptBack_) return;
    auto kept = std::move(*keptBack_);
    keptBack_.reset();
    write(std::move(kept));
}

std::optional<double> PeerConnection::oldestUnsentAt() const {
    if (unsent_.empty()) return std::nullopt;
    return unsent_.front().writtenAt;
}

void PeerConnection::close(std::string reason) {
    if (closed_) return;
    closed_ = true;
    // The owner usually drops its reference from inside onClose.
    auto keepAlive = weak_from_this().lock();

    if (handshakeTimeout_) {
        handshakeTimeout_->cancel();
        handshakeTimeout_.reset();
    }
    // Removed first, so the cancellation does not come back as a second close.
    connection_->setStateUpdateHandler({});
    connection_->cancel();
    keptBack_.reset();

    if (onClose) {
        auto handler = onClose;
        handler(reason);
    }
    onReady = nullptr;
    onPacket = nullptr;
    onClose = nullptr;
}

}  // namespace deskling
