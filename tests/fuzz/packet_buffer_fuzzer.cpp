// Two checks per input, chosen by one bit:
//  - any byte stream, cut into fuzzer-chosen chunks, yields exactly what a straightforward
//    reading of the whole stream yields (same packets, same failure, same leftover bytes);
//  - packets built from the input, encoded, joined and cut anywhere come back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

#include "protocol/packet_buffer.h"

namespace {

using deskling::Bytes;
using deskling::Packet;
using deskling::PacketBuffer;

void check(bool condition) {
    if (!condition) std::abort();
}

struct Reading {
    std::vector<Packet> packets;
    bool invalid = false;
    Bytes leftover;
};

// The reference: one pass over the whole stream, header by header.
Reading readWhole(const Bytes& stream) {
    Reading reading;
    std::size_t offset = 0;
    while (stream.size() - offset >= 5) {
        const std::size_t length = (std::size_t{stream[offset]} << 24) |
                                   (std::size_t{stream[offset + 1]} << 16) |
                                   (std::size_t{stream[offset + 2]} << 8) | stream[offset + 3];
        const auto kind = deskling::packetKindFromByte(stream[offset + 4]);
        if (length > PacketBuffer::maximumPayloadLength || !kind) {
            reading.invalid = true;
            return reading;
        }
        if (stream.size() - offset - 5 < length) break;
        reading.packets.push_back(Packet{
            *kind, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                         stream.begin() + static_cast<std::ptrdiff_t>(offset + 5 + length))});
        offset += 5 + length;
    }
    reading.leftover.assign(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end());
    return reading;
}

// Feeds the stream in chunks whose sizes the fuzzer picks; stops at the first failure.
Reading readInChunks(const Bytes& stream, FuzzedDataProvider& cuts) {
    Reading reading;
    PacketBuffer buffer;
    std::size_t offset = 0;
    do {
        const std::size_t size =
            cuts.remaining_bytes() == 0
                ? stream.size() - offset
                : cuts.ConsumeIntegralInRange<std::size_t>(0, stream.size() - offset);
        const Bytes before = buffer.bytes();
        try {
            auto packets = buffer.append(std::span(stream).subspan(offset, size));
            for (auto& packet : packets) reading.packets.push_back(std::move(packet));
        } catch (const PacketBuffer::Failure&) {
            // Nothing consumed on failure: everything appended so far is still there.
            check(buffer.bytes().size() == before.size() + size);
            check(std::equal(before.begin(), before.end(), buffer.bytes().begin()));
            check(std::equal(buffer.bytes().begin() + static_cast<std::ptrdiff_t>(before.size()),
                             buffer.bytes().end(),
                             stream.begin() + static_cast<std::ptrdiff_t>(offset)));
            reading.invalid = true;
            return reading;
        }
        // After a successful call at most one incomplete packet remains.
        check(buffer.bytes().size() <
              PacketBuffer::headerLength + PacketBuffer::maximumPayloadLength);
        offset += size;
    } while (offset < stream.size());
    reading.leftover = buffer.bytes();
    return reading;
}

void checkArbitraryStream(FuzzedDataProvider& input) {
    const Bytes stream = input.ConsumeBytes<std::uint8_t>(
        input.ConsumeIntegralInRange<std::size_t>(0, input.remaining_bytes()));
    const Reading whole = readWhole(stream);
    const Reading chunked = readInChunks(stream, input);
    check(whole.invalid == chunked.invalid);
    if (whole.invalid) {
        // Packets completed before the failing call were returned; none after.
        check(chunked.packets.size() <= whole.packets.size());
        check(std::equal(chunked.packets.begin(), chunked.packets.end(), whole.packets.begin()));
    } else {
        check(chunked.packets == whole.packets);
        check(chunked.leftover == whole.leftover);
    }
}

void checkRoundTrip(FuzzedDataProvider& input) {
    std::vector<Packet> sent;
    Bytes stream;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const auto kind = static_cast<deskling::PacketKind>(input.ConsumeIntegralInRange(1, 5));
        Bytes payload =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 512));
        const Bytes packet = PacketBuffer::encode(kind, payload);
        check(packet.size() == payload.size() + 5);
        stream.insert(stream.end(), packet.begin(), packet.end());
        sent.push_back(Packet{kind, std::move(payload)});
    }
    const Reading received = readInChunks(stream, input);
    check(!received.invalid);
    check(received.packets == sent);
    check(received.leftover.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        checkRoundTrip(input);
    } else {
        checkArbitraryStream(input);
    }
    return 0;
}
