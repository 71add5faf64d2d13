#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace deskling::device {

// Spread of a series of durations in seconds.
struct Spread {
    std::uint64_t count = 0;
    double mean = 0;
    double minimum = 0;
    double median = 0;
    double percentile95 = 0;
    double maximum = 0;
};

struct Summary {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t inputs = 0;
    double seconds = 0;  // connected to the end (0 when never connected)
    double framesPerSecond = 0;
    std::optional<double> connectSeconds;     // start of connecting to the handshake's end
    std::optional<double> firstFrameLatency;  // start of connecting to the first complete frame
    Spread acknowledgementToFrame;            // previous acknowledgement to the next frame
};

// The figures of one session, from event times in seconds on one monotonic clock.
class SessionStatistics {
public:
    // Beyond this many acknowledgement-to-frame samples, a uniform sample of them is kept, so a
    // run of any length holds bounded memory (mean, minimum and maximum stay exact).
    static constexpr std::size_t keptSamples = 100'000;

    void connecting(double time);
    void connected(double time);
    // The time since the previous acknowledgement, when there was one.
    std::optional<double> frameArrived(double time, std::size_t bytes);
    void acknowledged(double time);
    void inputSent();

    [[nodiscard]] Summary summary(double endTime) const;

private:
    std::optional<double> connecting_;
    std::optional<double> connected_;
    std::optional<double> firstFrame_;
    std::optional<double> lastAcknowledgement_;
    std::uint64_t frames_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t inputs_ = 0;

    std::uint64_t intervalCount_ = 0;
    double intervalSum_ = 0;
    double intervalMinimum_ = 0;
    double intervalMaximum_ = 0;
    std::vector<double> samples_;
    std::minstd_rand sampler_;
};

}  // namespace deskling::device
