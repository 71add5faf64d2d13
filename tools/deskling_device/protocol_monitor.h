#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "jpeg_probe.h"
#include "protocol/messages.h"
#include "protocol/packet_kind.h"

namespace deskling::device {

// A frame that passed every check; index counts from 1.
struct FrameFacts {
    std::uint64_t index = 0;
    std::size_t bytes = 0;
    JpegSize size;

    friend bool operator==(const FrameFacts&, const FrameFacts&) = default;
};

// What the host did wrong, in one line.
struct Violation {
    std::string message;

    friend bool operator==(const Violation&, const Violation&) = default;
};

using Verdict = std::variant<DesktopHello, HostControlStatus, FrameFacts, Violation>;

// The host's side of the protocol as the device checks it: one hello first, then status before
// any frame, each frame a decodable JPEG, and no frame while the previous one is unacknowledged.
// Feed it every packet in order and tell it each acknowledgement sent. After a violation the
// session is over: every later packet gets the same verdict.
class ProtocolMonitor {
public:
    static constexpr std::int64_t protocolVersion = 1;

    Verdict receive(PacketKind kind, std::span<const std::uint8_t> payload);
    // The device has sent the acknowledgement for the latest frame.
    void acknowledged();

    [[nodiscard]] bool awaitingAcknowledgement() const { return awaitingAcknowledgement_; }
    [[nodiscard]] std::uint64_t frameCount() const { return frames_; }
    [[nodiscard]] const std::optional<DesktopHello>& hello() const { return hello_; }

private:
    Verdict onHello(std::span<const std::uint8_t> payload);
    Verdict onStatus(std::span<const std::uint8_t> payload);
    Verdict onFrame(std::span<const std::uint8_t> payload);
    Verdict fail(std::string message);

    JpegProbe jpeg_;
    std::optional<DesktopHello> hello_;
    bool statusSeen_ = false;
    bool awaitingAcknowledgement_ = false;
    std::uint64_t frames_ = 0;
    std::optional<Violation> violation_;
};

// The name of a packet kind in messages ("frame", "frameAcknowledgement", ...).
std::string packetKindName(PacketKind kind);

}  // namespace deskling::device
