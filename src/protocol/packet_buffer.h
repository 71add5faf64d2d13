#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/packet_kind.h"

namespace deskling {

// One packet cut from the stream; the payload is an independent copy.
struct Packet {
    PacketKind kind;
    Bytes payload;

    friend bool operator==(const Packet&, const Packet&) = default;
};

// Frames outgoing payloads and cuts the incoming byte stream back into packets.
// Wire layout: 4-byte big-endian payload length, 1 kind byte, then the payload.
// One buffer per connection, used from one thread only.
class PacketBuffer {
public:
    static constexpr std::size_t headerLength = 5;
    static constexpr std::size_t maximumPayloadLength = 4'194'304;

    // The only error append() raises. It has a single case and all values are equal.
    struct Failure : std::exception {
        enum class Reason : std::uint8_t { invalidPacket };
        static constexpr Reason reason = Reason::invalidPacket;

        const char* what() const noexcept override { return "invalidPacket"; }
        friend bool operator==(const Failure&, const Failure&) { return true; }
    };

    // Builds one packet with a single copy of the payload behind the header. A payload longer
    // than maximumPayloadLength is a programming error: throws std::length_error, no packet.
    static Bytes encode(PacketKind kind, std::span<const std::uint8_t> payload);
    // Only the header of a packet whose payload is `payloadLength` bytes long, for a payload
    // written after it as it is. The length must be at most maximumPayloadLength.
    static std::array<std::uint8_t, headerLength> header(PacketKind kind, std::size_t payloadLength);

    // Adds a received chunk and returns every packet now complete, in stream order.
    // A header with a length above the maximum or an unknown kind throws Failure as soon as its
    // five bytes are present; that call then returns nothing and the buffer keeps every byte
    // appended so far (the owner is expected to drop the connection).
    std::vector<Packet> append(std::span<const std::uint8_t> data);

    // Received bytes not yet consumed as packets.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace deskling
