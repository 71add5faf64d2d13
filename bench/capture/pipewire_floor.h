#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_pod;

namespace deskling::bench {

// The least a program can do with a screen cast's PipeWire node: a plain pw_stream on a
// thread loop, SHM/memfd buffers mapped by PipeWire, no metadata but the header, no copy
// and no encoding. It only looks at one pixel of each buffer and notes when a buffer first showed
// the colour it was told to wait for, so commit → arrival is the desktop's own delivery time.
class PipeWireFloor {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `remote` (a socket path; empty: the default) and to `node`; null and `error`
    // when that fails. (x, y) is the pixel looked at, in the stream's pixels.
    static std::unique_ptr<PipeWireFloor> open(const std::string& remote, std::uint32_t node, int x,
                                               int y, std::string& error);
    ~PipeWireFloor();
    PipeWireFloor(const PipeWireFloor&) = delete;
    PipeWireFloor& operator=(const PipeWireFloor&) = delete;

    // From now on, the first buffer whose pixel is `rgb` (within a small tolerance) is noted.
    void expect(std::uint32_t rgb);
    // When that buffer arrived, once it has, and the time the desktop stamped on it (its
    // header's pts, taken as CLOCK_MONOTONIC like Mutter's) when it stamped one.
    bool arrived(Clock::time_point& when, std::optional<Clock::time_point>& stamped);
    int buffers() const { return buffers_.load(); }
    bool streaming() const { return streaming_.load(); }
    std::string failure();

    void onProcess();
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    void onStateChanged(int state, const char* error);

private:
    PipeWireFloor() = default;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    struct Hooks;
    std::unique_ptr<Hooks> hooks_;
    int x_ = 0, y_ = 0;
    int width_ = 0, height_ = 0;  // the negotiated picture, on the loop's thread

    std::mutex mutex_;
    std::uint32_t wanted_ = 0;
    bool waiting_ = false;
    bool seen_ = false;
    Clock::time_point seenAt_{};
    std::optional<Clock::time_point> stampedAt_;
    std::string failure_;
    std::atomic<int> buffers_{0};
    std::atomic<bool> streaming_{false};
};

}  // namespace deskling::bench
