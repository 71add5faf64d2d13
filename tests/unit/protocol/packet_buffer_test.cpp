#include "protocol/packet_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace deskling {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes filled(std::size_t count) {
    Bytes payload(count);
    for (std::size_t i = 0; i < count; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return payload;
}

TEST(PacketKindTest, OnlyBytesOneToFiveNameAKind) {
    for (int byte = 0; byte <= 255; ++byte) {
        const auto kind = packetKindFromByte(static_cast<std::uint8_t>(byte));
        if (byte >= 1 && byte <= 5) {
            ASSERT_TRUE(kind.has_value()) << byte;
            EXPECT_EQ(packetKindByte(*kind), byte);
        } else {
            EXPECT_FALSE(kind.has_value()) << byte;
        }
    }
    EXPECT_EQ(packetKindFromByte(4), PacketKind::frameAcknowledgement);
}

TEST(PacketBufferEncodeTest, WritesBigEndianLengthThenKindThenPayload) {
    EXPECT_EQ(PacketBuffer::encode(PacketKind::frame, {}), (Bytes{0, 0, 0, 0, 1}));

    const Bytes payload = filled(300);
    const Bytes packet = PacketBuffer::encode(PacketKind::frame, payload);
    EXPECT_EQ(packet, concat({{0x00, 0x00, 0x01, 0x2C, 0x01}, payload}));

    const Bytes status = PacketBuffer::encode(PacketKind::status, Bytes{0x41, 0x42});
    EXPECT_EQ(status, (Bytes{0, 0, 0, 2, 5, 0x41, 0x42}));
}

TEST(PacketBufferEncodeTest, AcceptsTheMaximumAndRefusesOneByteMore) {
    const Bytes largest(PacketBuffer::maximumPayloadLength, 0xAB);
    const Bytes packet = PacketBuffer::encode(PacketKind::frame, largest);
    EXPECT_EQ(packet.size(), PacketBuffer::maximumPayloadLength + 5);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 5), (Bytes{0x00, 0x40, 0x00, 0x00, 0x01}));

    const Bytes tooLarge(PacketBuffer::maximumPayloadLength + 1, 0);
    EXPECT_THROW(PacketBuffer::encode(PacketKind::frame, tooLarge), std::length_error);
}

TEST(PacketBufferAppendTest, CutsSmallPackets) {
    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<Packet> packets;
        Bytes remaining;
    };
    const std::vector<Case> cases = {
        {"empty hello", {0, 0, 0, 0, 3}, {{PacketKind::hello, {}}}, {}},
        {"status with two bytes",
         {0, 0, 0, 2, 5, 0x41, 0x42},
         {{PacketKind::status, {0x41, 0x42}}},
         {}},
        {"fewer than five bytes", {0, 0, 0}, {}, {0, 0, 0}},
        {"header waiting for payload", {0, 0, 0, 2, 2, 0x41}, {}, {0, 0, 0, 2, 2, 0x41}},
        {"maximum length waits", {0x00, 0x40, 0x00, 0x00, 1}, {}, {0x00, 0x40, 0x00, 0x00, 1}},
        {"three packets and a partial fourth",
         {0, 0, 0, 1, 2, 0x10, 0, 0, 0, 0, 4, 0, 0, 0, 2, 1, 0xFF, 0xD8, 0, 0, 0},
         {{PacketKind::input, {0x10}},
          {PacketKind::frameAcknowledgement, {}},
          {PacketKind::frame, {0xFF, 0xD8}}},
         {0, 0, 0}},
        {"empty chunk", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketBuffer buffer;
        EXPECT_EQ(buffer.append(c.chunk), c.packets);
        EXPECT_EQ(buffer.bytes(), c.remaining);
    }
}

TEST(PacketBufferAppendTest, RejectsBadHeadersAsSoonAsFiveBytesArrive) {
    struct Case {
        const char* name;
        Bytes chunk;
    };
    const std::vector<Case> cases = {
        {"length one above maximum", {0x00, 0x40, 0x00, 0x01, 1}},
        {"largest length", {0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"kind 0", {0, 0, 0, 0, 0}},
        {"kind 6", {0, 0, 0, 0, 6}},
        {"kind 255", {0, 0, 0, 4, 255}},
        {"valid packet then kind 9", {0, 0, 0, 1, 3, 0x7B, 0, 0, 0, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketBuffer buffer;
        EXPECT_THROW(buffer.append(c.chunk), PacketBuffer::Failure);
        // Nothing is consumed: the buffer keeps every byte, and the next call fails the same way.
        EXPECT_EQ(buffer.bytes(), c.chunk);
        EXPECT_THROW(buffer.append(Bytes{}), PacketBuffer::Failure);
        EXPECT_EQ(buffer.bytes(), c.chunk);
    }
}

TEST(PacketBufferAppendTest, BadHeaderIsCaughtFromItsFifthByteNotEarlier) {
    PacketBuffer buffer;
    EXPECT_TRUE(buffer.append(Bytes{0x00, 0x40, 0x00, 0x01}).empty());
    EXPECT_THROW(buffer.append(Bytes{0x02}), PacketBuffer::Failure);
}

TEST(PacketBufferAppendTest, SplitPacketIsReturnedByTheCallWithItsLastByte) {
    const Bytes payload = filled(40);
    const Bytes wire = concat({PacketBuffer::encode(PacketKind::input, payload),
                               PacketBuffer::encode(PacketKind::hello, Bytes{0x01})});
    // Every pair of cut points: inside the length, between header and payload, inside the payload.
    for (std::size_t first = 0; first <= wire.size(); ++first) {
        for (std::size_t second = first; second <= wire.size(); ++second) {
            PacketBuffer buffer;
            std::vector<Packet> received;
            std::size_t callOfFirst = 0;
            std::size_t callOfSecond = 0;
            const std::size_t cuts[] = {0, first, second, wire.size()};
            for (std::size_t call = 1; call < 4; ++call) {
                const auto chunk =
                    std::span(wire).subspan(cuts[call - 1], cuts[call] - cuts[call - 1]);
                for (auto& packet : buffer.append(chunk)) {
                    (received.empty() ? callOfFirst : callOfSecond) = call;
                    received.push_back(std::move(packet));
                }
            }
            ASSERT_EQ(received.size(), 2u);
            EXPECT_EQ(received[0], (Packet{PacketKind::input, payload}));
            EXPECT_EQ(received[1], (Packet{PacketKind::hello, {0x01}}));
            const std::size_t endOfFirst = 5 + payload.size();
            EXPECT_EQ(callOfFirst, endOfFirst <= first ? 1u : endOfFirst <= second ? 2u : 3u);
            EXPECT_EQ(callOfSecond, wire.size() <= first ? 1u : wire.size() <= second ? 2u : 3u);
            EXPECT_TRUE(buffer.bytes().empty());
        }
    }
}

TEST(PacketBufferAppendTest, ReturnedPayloadsOutliveLaterAppends) {
    PacketBuffer buffer;
    auto packets = buffer.append(PacketBuffer::encode(PacketKind::frame, filled(1000)));
    buffer.append(PacketBuffer::encode(PacketKind::frame, Bytes(2000, 0)));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].payload, filled(1000));
}

TEST(PacketBufferAppendTest, MaximumPayloadsArrivingInNetworkSizedChunksStayWithinOnePacketAndAChunk) {
    const Bytes payload = filled(PacketBuffer::maximumPayloadLength);
    Bytes wire = PacketBuffer::encode(PacketKind::frame, payload);
    // A second maximum packet right behind the first, so chunks straddle the boundary.
    const Bytes second = wire;
    wire.insert(wire.end(), second.begin(), second.end());
    constexpr std::size_t chunk = 65'536;
    PacketBuffer buffer;
    std::vector<Packet> received;
    for (std::size_t offset = 0; offset < wire.size(); offset += chunk) {
        const std::size_t size = std::min<std::size_t>(chunk, wire.size() - offset);
        auto packets = buffer.append(std::span(wire).subspan(offset, size));
        // Never more than one incomplete packet stays behind, and the memory held for it (not
        // only its size) stays under one maximum packet plus one chunk.
        EXPECT_LT(buffer.bytes().size(), PacketBuffer::maximumPayloadLength + 5);
        EXPECT_LE(buffer.bytes().capacity(), PacketBuffer::maximumPayloadLength + 5 + chunk);
        for (auto& packet : packets) received.push_back(std::move(packet));
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].payload, payload);
    EXPECT_EQ(received[1].payload, payload);
    EXPECT_TRUE(buffer.bytes().empty());
}

}  // namespace
}  // namespace deskling
