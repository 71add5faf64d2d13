#include "event_writer.h"

#include "clock.h"

#include <cinttypes>
#include <string>

namespace deskling::device {
namespace {

std::string text(const nlohmann::json& value) {
    if (value.is_string()) {
        // Host-supplied text must not drive the terminal: control characters become "?".
        std::string plain = value.get<std::string>();
        for (char& c : plain) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        return plain;
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string seconds(const nlohmann::json& value) {
    if (!value.is_number()) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f s", value.get<double>());
    return buffer;
}

std::string describe(const nlohmann::json& e) {
    const std::string name = e.value("event", "");
    if (name == "discovered") {
        return "found \"" + text(e["name"]) + "\" (host ID " + text(e["hostID"]) + ") at " +
               text(e["address"]) + " port " + text(e["port"]);
    }
    if (name == "connected") {
        return "connected to " + text(e["host"]) + " port " + text(e["port"]) + " in " +
               seconds(e["connectSeconds"]);
    }
    if (name == "hello") {
        std::string line = "host hello: \"" + text(e["name"]) + "\", " + text(e["width"]) + "x" +
                           text(e["height"]) + ", version " + text(e["version"]);
        if (e.contains("hostID")) line += ", host ID " + text(e["hostID"]);
        if (e.contains("supportsKeyboard")) {
            line += e["supportsKeyboard"].get<bool>() ? ", keyboard" : ", no keyboard";
        }
        return line;
    }
    if (name == "status") {
        std::string line = std::string("status: input ") +
                           (e["inputAllowed"].get<bool>() ? "allowed" : "not allowed") + ", " +
                           text(e["receivedInputCount"]) + " inputs received";
        if (e.contains("permissionName"))
            line += ", permission \"" + text(e["permissionName"]) + "\"";
        return line;
    }
    if (name == "frame") {
        std::string line = "frame " + text(e["index"]) + ": " + text(e["bytes"]) + " bytes, " +
                           text(e["width"]) + "x" + text(e["height"]);
        if (e["sinceAcknowledgement"].is_number()) {
            line += ", " + seconds(e["sinceAcknowledgement"]) + " after the acknowledgement";
        }
        if (e.contains("saved")) line += ", saved as " + text(e["saved"]);
        return line;
    }
    if (name == "input") return "sent input " + text(e["index"]) + ": " + text(e["input"]);
    if (name == "closed") return "closed: " + text(e["reason"]);
    if (name == "summary") {
        const auto& spread = e["acknowledgementToFrame"];
        return "frames: " + text(e["frames"]) + "\nbytes: " + text(e["bytes"]) +
               "\nseconds: " + seconds(e["seconds"]) +
               "\nframes per second: " + text(e["framesPerSecond"]) +
               "\nconnect time: " + seconds(e["connectSeconds"]) +
               "\nfirst-frame latency: " + seconds(e["firstFrameLatency"]) +
               "\nacknowledgement to frame (" + text(spread["count"]) + "): mean " +
               seconds(spread["mean"]) + ", min " + seconds(spread["minimum"]) + ", median " +
               seconds(spread["median"]) + ", 95% " + seconds(spread["percentile95"]) + ", max " +
               seconds(spread["maximum"]) + "\ninputs sent: " + text(e["inputs"]);
    }
    return text(e);
}

}  // namespace

EventWriter::EventWriter(bool json, std::FILE* output) : json_(json), output_(output) {}

void EventWriter::write(nlohmann::json event) {
    if (!event.contains("monotonic")) {
        event["monotonic"] = monotonicSeconds();
        event["wall"] = wallSeconds();
    }
    if (!json_ && event.value("event", "") == "acknowledgement") return;  // one per frame: noise
    const std::string line =
        json_ ? event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              : describe(event);
    std::fwrite(line.data(), 1, line.size(), output_);
    std::fputc('\n', output_);
    std::fflush(output_);
}

}  // namespace deskling::device
