#pragma once

#include "manual_queue.h"
#include "platform/screen_stream.h"
#include "platform/serial_queue.h"
#include "wayland_test_client.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace deskling::wlroots_test {

using namespace std::chrono_literals;

// One delivered frame, copied out of the stream's buffer.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // rows of width * 4 bytes
    std::optional<std::vector<platform::DirtyRect>> dirtyRects;

    // 0xRRGGBB at (x, y).
    [[nodiscard]] std::uint32_t rgb(int x, int y) const;
};

// Whether two 0xRRGGBB colours differ by at most `tolerance` in each channel.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 8);

// Collects a stream's frames and its end, from the stream's threads.
class FrameCollector final : public platform::StreamOutput, public platform::StreamDelegate {
public:
    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType type) override;
    void didStopWithError(const platform::CaptureError& error) override;

    // Waits until a frame after the first `after` satisfies `check`; returns it.
    std::optional<Frame> waitForFrame(std::size_t after, const std::function<bool(const Frame&)>& check,
                                      std::chrono::milliseconds timeout = 10s);
    std::optional<std::string> waitForError(std::chrono::milliseconds timeout = 10s);
    std::size_t count();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::optional<std::string> error_;
};

// Tests against the headless sway of scripts/services/50-sway.sh; skips when
// it is not running.
class SwayTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A test window filling the main display, painted `argb`.
    std::unique_ptr<test::WaylandTestClient> showWindow(std::uint32_t argb);

    // Starts a stream of the display at full size, collecting into `collector`.
    std::shared_ptr<platform::ScreenStream> startStream(platform::ScreenCaptureService& service,
                                                        const platform::Display& display,
                                                        const std::shared_ptr<FrameCollector>& collector,
                                                        bool showsCursor = true);

    std::string socket;
    testing::ManualQueue mainQueue;
    std::shared_ptr<platform::SerialQueue> sampleQueue =
        std::make_shared<platform::SerialQueue>("wlroots test samples");
};

// The displays a service lists, through the main queue.
std::vector<platform::Display> listDisplays(platform::DisplayService& service,
                                            testing::ManualQueue& queue);

// A headless sway of the test's own, which it may kill.
class PrivateSway {
public:
    PrivateSway();  // starts it through $DESKLING_SWAY_RUNNER; check started()
    ~PrivateSway();
    [[nodiscard]] bool started() const { return !socket_.empty(); }
    [[nodiscard]] const std::string& socket() const { return socket_; }
    [[nodiscard]] const std::string& log() const { return log_; }
    // Runs one sway command through its IPC socket; true when sway took it.
    bool command(const std::string& text);
    void kill();

private:
    std::string dir_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
};

}  // namespace deskling::wlroots_test
