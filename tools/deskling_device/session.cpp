#include "session.h"

#include "clock.h"
#include "error_recording_connection.h"

namespace deskling::device {
namespace {

nlohmann::json helloEvent(const DesktopHello& hello) {
    nlohmann::json event = {{"event", "hello"},
                            {"version", hello.version},
                            {"name", hello.name},
                            {"width", hello.width},
                            {"height", hello.height}};
    if (hello.hostID) event["hostID"] = *hello.hostID;
    if (hello.supportsKeyboard) event["supportsKeyboard"] = *hello.supportsKeyboard;
    return event;
}

nlohmann::json statusEvent(const HostControlStatus& status) {
    nlohmann::json event = {{"event", "status"},
                            {"inputAllowed", status.inputAllowed},
                            {"receivedInputCount", status.receivedInputCount}};
    if (status.permissionName) event["permissionName"] = *status.permissionName;
    return event;
}

std::string framesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

nlohmann::json optionalSeconds(const std::optional<double>& seconds) {
    return seconds ? nlohmann::json(*seconds) : nlohmann::json(nullptr);
}

nlohmann::json summaryEvent(const Summary& summary, ExitStatus status) {
    const Spread& spread = summary.acknowledgementToFrame;
    return {
        {"event", "summary"},
        {"frames", summary.frames},
        {"bytes", summary.bytes},
        {"seconds", summary.seconds},
        {"framesPerSecond", summary.framesPerSecond},
        {"connectSeconds", optionalSeconds(summary.connectSeconds)},
        {"firstFrameLatency", optionalSeconds(summary.firstFrameLatency)},
        {"acknowledgementToFrame",
         {{"count", spread.count},
          {"mean", spread.mean},
          {"minimum", spread.minimum},
          {"median", spread.median},
          {"percentile95", spread.percentile95},
          {"maximum", spread.maximum}}},
        {"inputs", summary.inputs},
        {"exitStatus", static_cast<int>(status)},
    };
}

}  // namespace

DeviceSession::DeviceSession(const DeviceOptions& options, platform::MainQueue& queue,
                             EventWriter& events)
    : options_(options), queue_(queue), events_(events) {
    if (options_.saveDirectory) store_.emplace(*options_.saveDirectory);
}

DeviceSession::~DeviceSession() {
    *alive_ = false;
    for (auto* work : {&acknowledgementDelay_, &timeLimit_, &scriptPause_}) {
        if (*work) (*work)->cancel();
    }
    if (peer_) {
        peer_->onClose = nullptr;
        peer_->close("The device ended the session.");
    }
}

void DeviceSession::report(nlohmann::json event) { events_.write(std::move(event)); }

void DeviceSession::start(std::shared_ptr<platform::Connection> connection, const std::string& host,
                          std::uint16_t port) {
    host_ = host;
    port_ = port;
    connection_ = std::make_shared<ErrorRecordingConnection>(std::move(connection));
    peer_ = std::make_shared<PeerConnection>(connection_, queue_);
    // The peer lives as long as this session, which it reaches through `alive`.
    peer_->onReady = [this, alive = alive_] {
        if (*alive) ready();
    };
    peer_->onPacket = [this, alive = alive_](PacketKind kind, Bytes payload) {
        if (*alive) packet(kind, std::move(payload));
    };
    peer_->onClose = [this, alive = alive_](const std::string& reason) {
        if (*alive) closed(reason);
    };
    statistics_.connecting(monotonicSeconds());
    peer_->start();
}

void DeviceSession::ready() {
    if (ended_) return;
    connected_ = true;
    const double connected = monotonicSeconds();
    statistics_.connected(connected);
    const auto summary = statistics_.summary(connected);
    report({{"event", "connected"},
            {"host", host_},
            {"port", port_},
            {"connectSeconds", optionalSeconds(summary.connectSeconds)}});

    // The name was checked as UTF-8 with the options, so the hello always encodes.
    const DesktopHello hello{ProtocolMonitor::protocolVersion,
                             options_.name,
                             options_.width,
                             options_.height,
                             std::nullopt,
                             std::nullopt};
    if (const auto payload = hello.encode()) peer_->send(PacketKind::hello, *payload);

    if (options_.seconds) {
        timeLimit_ = queue_.postAfter(*options_.seconds, [this, alive = alive_] {
            if (*alive) timeUp();
        });
    }
}

void DeviceSession::packet(PacketKind kind, Bytes payload) {
    if (ended_) return;
    // Taken before the JPEG is decoded: the figures are about the wire, not this machine.
    const Instant arrival = now();
    const Verdict verdict = monitor_.receive(kind, payload);
    if (const auto* violation = std::get_if<Violation>(&verdict)) {
        end({{ExitStatus::protocolViolation, "protocol violation: " + violation->message},
             "protocol violation: " + violation->message});
    } else if (const auto* hello = std::get_if<DesktopHello>(&verdict)) {
        report(helloEvent(*hello));
    } else if (const auto* status = std::get_if<HostControlStatus>(&verdict)) {
        report(statusEvent(*status));
    } else {
        frame(std::get<FrameFacts>(verdict), payload, arrival);
    }
}

void DeviceSession::frame(const FrameFacts& facts, const Bytes& payload, Instant arrival) {
    const auto sinceAcknowledgement = statistics_.frameArrived(arrival.monotonic, facts.bytes);
    nlohmann::json event = {{"event", "frame"},
                            {"index", facts.index},
                            {"bytes", facts.bytes},
                            {"width", facts.size.width},
                            {"height", facts.size.height},
                            {"sinceAcknowledgement", optionalSeconds(sinceAcknowledgement)}};
    if (store_) {
        std::string error;
        const auto path = store_->save(facts.index, payload, error);
        if (!path) {
            const std::string message = "cannot save frame " + std::to_string(facts.index) +
                                        " in " + *options_.saveDirectory + ": " + error;
            end({{ExitStatus::localFailure, message}, message});
            return;
        }
        event["saved"] = path->string();
    }
    event["monotonic"] = arrival.monotonic;
    event["wall"] = arrival.wall;
    report(std::move(event));

    const bool lastFrame = options_.frames && facts.index >= *options_.frames;
    if (options_.acknowledge) {
        if (options_.ackDelayMilliseconds == 0) {
            acknowledge();
        } else if (!lastFrame) {
            acknowledgementDelay_ =
                queue_.postAfter(options_.ackDelayMilliseconds / 1000.0, [this, alive = alive_] {
                    if (*alive) acknowledge();
                });
        }
    }
    if (lastFrame) {
        end({{}, "finished after " + framesText(facts.index)});
        return;
    }
    if (!scriptPlaying_) {
        scriptPlaying_ = true;
        playScript();
    }
}

void DeviceSession::acknowledge() {
    if (ended_) return;
    peer_->send(PacketKind::frameAcknowledgement, {});
    monitor_.acknowledged();
    statistics_.acknowledged(monotonicSeconds());
    report({{"event", "acknowledgement"}, {"index", monitor_.frameCount()}});
}

void DeviceSession::closed(const std::string& reason) {
    if (ended_) return;
    // The channel's reasons are worded for the host's window; the network's own words say more.
    std::string detail = connection_->lastError().value_or(reason);
    if (reason == PeerConnection::handshakeTimeoutReason) {
        detail = "no TLS handshake within " +
                 std::to_string(static_cast<int>(PeerConnection::handshakeDeadlineSeconds)) +
                 " seconds";
    }
    if (!connected_) {
        const std::string message =
            "could not connect to " + host_ + " port " + std::to_string(port_) + ": " + detail;
        end({{ExitStatus::connectFailed, message}, message, false});
    } else if (reason == PeerConnection::invalidMessageReason) {
        // The channel refuses a header with an unknown kind or an oversized length.
        const std::string message =
            "protocol violation: the host sent a packet header this protocol does not know "
            "(unknown kind or a payload above 4 MiB)";
        end({{ExitStatus::protocolViolation, message}, message, false});
    } else if (options_.frames || options_.seconds) {
        end({{ExitStatus::endedEarly, "the connection ended after " +
                                          framesText(monitor_.frameCount()) +
                                          ", before the run was over: " + detail},
             detail,
             false});
    } else {
        end({{}, detail, false});  // nothing was asked for but to run until the host ends
    }
}

void DeviceSession::timeUp() {
    if (ended_) return;
    const std::uint64_t frames = monitor_.frameCount();
    if (options_.frames && frames < *options_.frames) {
        const std::string message = "only " + std::to_string(frames) + " of " +
                                    framesText(*options_.frames) + " arrived in time";
        end({{ExitStatus::endedEarly, message}, message});
        return;
    }
    end({{}, "the time is up"});
}

void DeviceSession::interrupt() {
    if (ended_) return;
    end({{}, "interrupted"});
}

void DeviceSession::fail(Outcome outcome) {
    if (ended_) return;
    const std::string reason = outcome.message;
    end({std::move(outcome), reason});
}

void DeviceSession::end(Ending ending) {
    if (ended_) return;
    ended_ = true;
    for (auto* work : {&acknowledgementDelay_, &timeLimit_, &scriptPause_}) {
        if (*work) (*work)->cancel();
    }
    if (script_) script_->setPaused(true);
    if (peer_) peer_->close(ending.reason);  // onClose returns at once: ended_ is set

    report({{"event", "closed"},
            {"reason", ending.reason},
            {"by", ending.byDevice ? "device" : "host"}});
    report(summaryEvent(statistics_.summary(monotonicSeconds()), ending.outcome.status));
    if (onEnd) {
        auto handler = std::move(onEnd);
        handler(ending.outcome);
    }
}

}  // namespace deskling::device
