#pragma once

#include <time.h>

namespace deskling::device {

// CLOCK_MONOTONIC in seconds: the clock every duration and event time is measured on, so a
// caller can compare the tool's events with its own clock_gettime(CLOCK_MONOTONIC) readings.
inline double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds since the Unix epoch.
inline double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One moment on both clocks.
struct Instant {
    double monotonic = 0;
    double wall = 0;
};

inline Instant now() { return {monotonicSeconds(), wallSeconds()}; }

}  // namespace deskling::device
