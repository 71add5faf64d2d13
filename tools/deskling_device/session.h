#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "event_writer.h"
#include "exit_status.h"
#include "frame_store.h"
#include "input_script.h"
#include "line_reader.h"
#include "options.h"
#include "platform/main_queue.h"
#include "platform/network.h"
#include "protocol_monitor.h"
#include "statistics.h"
#include "transport/peer_connection.h"

namespace deskling::device {

class ErrorRecordingConnection;

// One connection to a host, played as the device: sends the hello, checks every packet,
// acknowledges frames, saves them, plays the input script after the first frame, writes an event
// for each step, and ends once with the outcome (after writing "closed" and "summary").
// Runs on the main queue.
class DeviceSession {
public:
    DeviceSession(const DeviceOptions& options, platform::MainQueue& queue, EventWriter& events);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Called once, after the session has written its last event.
    std::function<void(const Outcome&)> onEnd;

    // Reads the input script from here from now on (lines are checked as they arrive); played
    // once the first frame is in.
    void setScript(std::unique_ptr<LineReader> reader);
    // Starts `connection` (an unstarted client connection to host:port).
    void start(std::shared_ptr<platform::Connection> connection, const std::string& host,
               std::uint16_t port);
    // Ends the session now as asked for (SIGINT, SIGTERM), connected or not.
    void interrupt();
    // Ends the session with `outcome` before it could start (no host found, no connection).
    void fail(Outcome outcome);

private:
    struct Ending {
        Outcome outcome;
        std::string reason;
        bool byDevice = true;
    };

    void ready();
    void packet(PacketKind kind, Bytes payload);
    void frame(const FrameFacts& facts, const Bytes& payload, Instant arrival);
    void acknowledge();
    void closed(const std::string& reason);
    void timeUp();
    void end(Ending ending);
    void report(nlohmann::json event);

    void scriptLine(std::string line);
    void playScript();

    const DeviceOptions& options_;
    platform::MainQueue& queue_;
    EventWriter& events_;
    std::optional<FrameStore> store_;
    ProtocolMonitor monitor_;
    SessionStatistics statistics_;

    std::shared_ptr<ErrorRecordingConnection> connection_;
    std::shared_ptr<PeerConnection> peer_;
    std::string host_;
    std::uint16_t port_ = 0;
    bool connected_ = false;
    bool ended_ = false;
    std::shared_ptr<platform::WorkItem> acknowledgementDelay_;
    std::shared_ptr<platform::WorkItem> timeLimit_;

    std::unique_ptr<LineReader> script_;
    std::deque<std::variant<RemoteInput, Pause>> steps_;
    std::uint64_t scriptLineNumber_ = 0;
    std::uint64_t inputsSent_ = 0;
    bool scriptPlaying_ = false;  // the first frame is in
    std::shared_ptr<platform::WorkItem> scriptPause_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace deskling::device
