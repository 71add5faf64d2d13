#include "statistics.h"

#include <algorithm>
#include <cmath>

namespace deskling::device {
namespace {

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double fraction) {
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

void SessionStatistics::connecting(double time) { connecting_ = time; }

void SessionStatistics::connected(double time) { connected_ = time; }

std::optional<double> SessionStatistics::frameArrived(double time, std::size_t bytes) {
    ++frames_;
    bytes_ += bytes;
    if (!firstFrame_) firstFrame_ = time;
    if (!lastAcknowledgement_) return std::nullopt;
    const double interval = time - *lastAcknowledgement_;
    lastAcknowledgement_.reset();  // one interval per acknowledgement

    intervalMinimum_ = intervalCount_ == 0 ? interval : std::min(intervalMinimum_, interval);
    intervalMaximum_ = intervalCount_ == 0 ? interval : std::max(intervalMaximum_, interval);
    ++intervalCount_;
    intervalSum_ += interval;
    if (samples_.size() < keptSamples) {
        samples_.push_back(interval);
    } else {
        // Reservoir sampling: every interval so far stays in with the same chance.
        std::uniform_int_distribution<std::uint64_t> slot(0, intervalCount_ - 1);
        if (const auto at = slot(sampler_); at < keptSamples) samples_[at] = interval;
    }
    return interval;
}

void SessionStatistics::acknowledged(double time) { lastAcknowledgement_ = time; }

void SessionStatistics::inputSent() { ++inputs_; }

Summary SessionStatistics::summary(double endTime) const {
    Summary summary;
    summary.frames = frames_;
    summary.bytes = bytes_;
    summary.inputs = inputs_;
    if (connected_) {
        summary.seconds = std::max(0.0, endTime - *connected_);
        if (summary.seconds > 0) summary.framesPerSecond = double(frames_) / summary.seconds;
        if (connecting_) summary.connectSeconds = *connected_ - *connecting_;
    }
    if (connecting_ && firstFrame_) summary.firstFrameLatency = *firstFrame_ - *connecting_;

    Spread& spread = summary.acknowledgementToFrame;
    spread.count = intervalCount_;
    if (intervalCount_ > 0) {
        std::vector<double> sorted = samples_;
        std::sort(sorted.begin(), sorted.end());
        spread.mean = intervalSum_ / double(intervalCount_);
        spread.minimum = intervalMinimum_;
        spread.maximum = intervalMaximum_;
        spread.median = percentile(sorted, 0.5);
        spread.percentile95 = percentile(sorted, 0.95);
    }
    return summary;
}

}  // namespace deskling::device
