#include "protocol_monitor.h"

#include <gtest/gtest.h>

#include "protocol/packet_buffer.h"
#include "test_jpeg.h"

namespace deskling::device {
namespace {

using testing::makeJpeg;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Packet hello(std::int64_t version = 1) {
    return {PacketKind::hello, *DesktopHello{version, "Host", 1440, 900, "ID-1", true}.encode()};
}
Packet status() { return {PacketKind::status, *HostControlStatus{true, 0, std::nullopt}.encode()}; }
Packet frame(Bytes jpeg) { return {PacketKind::frame, std::move(jpeg)}; }

// The same JPEG with the size in its baseline start-of-frame header changed.
Bytes withClaimedSize(Bytes jpeg, int width, int height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            return jpeg;
        }
    }
    throw std::logic_error("no SOF0");
}

TEST(ProtocolMonitorTest, FollowsAWellBehavedHost) {
    ProtocolMonitor monitor;
    const auto first = makeJpeg(64, 48);
    const auto second = makeJpeg(30, 20);

    const auto greeting = monitor.receive(PacketKind::hello, hello().payload);
    ASSERT_TRUE(std::holds_alternative<DesktopHello>(greeting));
    EXPECT_EQ(std::get<DesktopHello>(greeting).hostID, "ID-1");
    EXPECT_TRUE(std::holds_alternative<HostControlStatus>(
        monitor.receive(PacketKind::status, status().payload)));

    EXPECT_EQ(monitor.receive(PacketKind::frame, first),
              Verdict(FrameFacts{1, first.size(), {64, 48}}));
    EXPECT_TRUE(monitor.awaitingAcknowledgement());
    monitor.acknowledged();
    EXPECT_FALSE(monitor.awaitingAcknowledgement());
    // Status may change between frames.
    EXPECT_TRUE(std::holds_alternative<HostControlStatus>(
        monitor.receive(PacketKind::status, status().payload)));
    EXPECT_EQ(monitor.receive(PacketKind::frame, second),
              Verdict(FrameFacts{2, second.size(), {30, 20}}));
    EXPECT_EQ(monitor.frameCount(), 2u);
}

TEST(ProtocolMonitorTest, NamesEachViolation) {
    const Bytes jpeg = makeJpeg(64, 64);
    // Whole headers, the end of the image data missing.
    Bytes truncated(jpeg.begin(), jpeg.end() - 40);
    struct Case {
        std::string name;
        std::vector<Packet> packets;  // the last one breaks the protocol
        bool acknowledgeFrames;
        std::string expected;  // part of the message
    };
    const std::vector<Case> cases = {
        {"status first", {status()}, true, "the first packet is status, not hello"},
        {"frame first", {frame(jpeg)}, true, "the first packet is frame, not hello"},
        {"hello version", {hello(2)}, true, "hello has version 2, not 1"},
        {"hello not JSON", {{PacketKind::hello, bytesOf("{")}}, true, "not a valid DesktopHello"},
        {"hello twice", {hello(), status(), hello()}, true, "a second hello"},
        {"status invalid",
         {hello(), {PacketKind::status, bytesOf("{\"inputAllowed\":1}")}},
         true,
         "not a valid HostControlStatus"},
        {"frame before status", {hello(), frame(jpeg)}, true, "frame 1 arrived before any status"},
        {"unacknowledged",
         {hello(), status(), frame(jpeg), frame(jpeg)},
         false,
         "frame 2 arrived before frame 1 was acknowledged"},
        {"empty frame", {hello(), status(), frame({})}, true, "frame 1: the JPEG is empty"},
        {"not a JPEG",
         {hello(), status(), frame(bytesOf("GIF89a"))},
         true,
         "header does not decode"},
        {"no image",
         {hello(), status(), frame({0xFF, 0xD8, 0xFF, 0xD9})},
         true,
         "the JPEG holds no image"},
        {"truncated JPEG",
         {hello(), status(), frame(jpeg), frame(truncated)},
         true,
         "frame 2: the JPEG does not decode"},
        {"progressive JPEG",
         {hello(), status(), frame(makeJpeg(16, 16, true))},
         true,
         "progressive JPEG"},
        {"oversized JPEG",
         {hello(), status(), frame(withClaimedSize(jpeg, 9000, 20))},
         true,
         "9000x20 pixels, beyond the 8192x8192"},
        {"host sends input",
         {hello(), {PacketKind::input, bytesOf("{}")}},
         true,
         "the host sent input, which only a device sends"},
        {"host acknowledges",
         {hello(), status(), {PacketKind::frameAcknowledgement, {}}},
         true,
         "the host sent frameAcknowledgement, which only a device sends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolMonitor monitor;
        Verdict verdict;
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            verdict = monitor.receive(c.packets[i].kind, c.packets[i].payload);
            const bool last = i + 1 == c.packets.size();
            ASSERT_EQ(std::holds_alternative<Violation>(verdict), last) << "at packet " << i;
            if (c.acknowledgeFrames && std::holds_alternative<FrameFacts>(verdict)) {
                monitor.acknowledged();
            }
        }
        EXPECT_NE(std::get<Violation>(verdict).message.find(c.expected), std::string::npos)
            << std::get<Violation>(verdict).message;
        // The session is over: a good packet now gets the same verdict.
        EXPECT_EQ(monitor.receive(PacketKind::status, status().payload), verdict);
    }
}

}  // namespace
}  // namespace deskling::device
