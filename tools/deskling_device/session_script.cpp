// The input script's part of the session: lines checked as they are read, inputs sent once the
// first frame is in, with the script's pauses between them.
#include "session.h"

namespace deskling::device {
namespace {

// Steps read ahead of the one being played; reading pauses beyond this.
constexpr std::size_t stepsReadAhead = 1024;

}  // namespace

void DeviceSession::setScript(std::unique_ptr<LineReader> reader) {
    script_ = std::move(reader);
    script_->onLine = [this, alive = alive_](std::string line) {
        if (*alive) scriptLine(std::move(line));
    };
    script_->onLineTooLong = [this, alive = alive_] {
        if (!*alive) return;
        const std::string message = "input line " + std::to_string(scriptLineNumber_ + 1) +
                                    " is longer than " + std::to_string(longestScriptLine) +
                                    " bytes";
        end({{ExitStatus::usage, message}, message});
    };
    script_->onReadFailure = [this, alive = alive_](const std::string& error) {
        if (!*alive) return;
        const std::string message = "cannot read the input script: " + error;
        end({{ExitStatus::localFailure, message}, message});
    };
    script_->start();
}

void DeviceSession::scriptLine(std::string line) {
    if (ended_) return;
    ++scriptLineNumber_;
    auto parsed = parseScriptLine(line);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        const std::string message =
            "input line " + std::to_string(scriptLineNumber_) + ": " + error->message;
        end({{ExitStatus::usage, message}, message});
        return;
    }
    if (auto* input = std::get_if<RemoteInput>(&parsed)) steps_.emplace_back(std::move(*input));
    if (const auto* pause = std::get_if<Pause>(&parsed)) steps_.emplace_back(*pause);
    if (steps_.size() >= stepsReadAhead) script_->setPaused(true);
    playScript();
}

void DeviceSession::playScript() {
    if (ended_ || !scriptPlaying_ || scriptPause_) return;
    while (!steps_.empty() && !ended_) {
        auto step = std::move(steps_.front());
        steps_.pop_front();
        if (steps_.size() < stepsReadAhead / 2) script_->setPaused(false);

        if (const auto* pause = std::get_if<Pause>(&step)) {
            scriptPause_ = queue_.postAfter(pause->seconds, [this, alive = alive_] {
                if (!*alive) return;
                scriptPause_.reset();
                playScript();
            });
            return;
        }
        // parseScriptLine only lets through inputs that encode.
        const auto payload = std::get<RemoteInput>(step).encode();
        // Timed as it is handed to the connection, so that input-to-frame figures start there.
        const Instant sentAt = now();
        peer_->send(PacketKind::input, *payload);
        statistics_.inputSent();
        report({{"event", "input"},
                {"index", ++inputsSent_},
                {"input", nlohmann::json::parse(payload->begin(), payload->end())},
                {"monotonic", sentAt.monotonic},
                {"wall", sentAt.wall}});
    }
}

}  // namespace deskling::device
