// Reassembly cost of the two traffic shapes a connection sees: JPEG frames arriving in
// network-sized reads, and bursts of small input packets in one read.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "protocol/packet_buffer.h"

namespace {

using deskling::Bytes;
using deskling::PacketBuffer;
using deskling::PacketKind;

constexpr std::size_t framePayload = 300'000;
constexpr std::size_t readSize = 65'536;

Bytes joined(PacketKind kind, const Bytes& payload, std::size_t count) {
    const Bytes packet = PacketBuffer::encode(kind, payload);
    Bytes stream;
    stream.reserve(packet.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        stream.insert(stream.end(), packet.begin(), packet.end());
    return stream;
}

// Several frames back to back cut into 64 KiB reads, so reads straddle packet boundaries.
void BM_AppendFrameTraffic(benchmark::State& state) {
    constexpr std::size_t frames = 8;
    Bytes payload(framePayload);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31);
    const Bytes stream = joined(PacketKind::frame, payload, frames);

    PacketBuffer buffer;
    std::size_t packets = 0;
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
            const std::size_t size = std::min(readSize, stream.size() - offset);
            auto received = buffer.append(std::span(stream).subspan(offset, size));
            packets += received.size();
            benchmark::DoNotOptimize(received.data());
        }
    }
    if (packets != frames * static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("lost frames");
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size()) * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * state.iterations());
}
BENCHMARK(BM_AppendFrameTraffic);

// One read full of input packets, each carrying a typical pointer-move message.
void BM_AppendSmallPacketsInOneChunk(benchmark::State& state) {
    const std::string json = R"({"action":"move","x":3.5,"y":-2.25})";
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const Bytes stream = joined(PacketKind::input, Bytes(json.begin(), json.end()), count);

    PacketBuffer buffer;
    for (auto _ : state) {
        auto received = buffer.append(stream);
        if (received.size() != count) state.SkipWithError("lost packets");
        benchmark::DoNotOptimize(received.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size()) * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(count) * state.iterations());
}
BENCHMARK(BM_AppendSmallPacketsInOneChunk)->Arg(16)->Arg(1'000);

void BM_EncodeFrame(benchmark::State& state) {
    const Bytes payload(framePayload, 0x5A);
    for (auto _ : state) {
        auto packet = PacketBuffer::encode(PacketKind::frame, payload);
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(framePayload) * state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFrame);

}  // namespace
