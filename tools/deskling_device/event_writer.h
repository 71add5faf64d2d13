#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

namespace deskling::device {

// Writes the session's events as they happen: one compact JSON object per line (--json), or a
// line of text for a person. Each event is an object whose "event" member names it. Flushed
// after every event, so a reader on a pipe sees each one at once.
class EventWriter {
public:
    EventWriter(bool json, std::FILE* output);

    // Stamps the event with "monotonic" (CLOCK_MONOTONIC) and "wall" (Unix time) seconds unless
    // it carries its own.
    void write(nlohmann::json event);

private:
    bool json_;
    std::FILE* output_;
};

}  // namespace deskling::device
