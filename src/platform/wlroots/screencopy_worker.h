#pragma once

#include "platform/frames/frame_composer.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/stream_outputs.h"
#include "platform/frames/threaded_screen_stream.h"
#include "platform/screen_stream.h"
#include "platform/wlroots/wayland_session.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_buffer;
struct zwlr_screencopy_frame_v1;

namespace deskling::platform::wlroots {

// The capture thread's side of a stream, with its own connection. Asks the
// compositor for one frame at a time: the first as a plain copy, the rest
// with copy_with_damage, which the compositor answers only once it drew
// something, with the boxes it drew. Those boxes are compared with the picture
// last delivered, and only what really differs makes a frame: a quiet screen
// sends nothing. Each copy lands in one wl_shm buffer; the composer scales
// what changed into the stream's frame. A frame waits there, and no new copy
// is asked for, until the minimum interval has passed and a frame buffer is
// free.
class ScreencopyWorker final : public frames::PollingStreamRunner {
public:
    static std::shared_ptr<ScreencopyWorker> open(const std::string& displayName,
                                                  const ContentFilter& filter,
                                                  const StreamConfiguration& configuration,
                                                  std::vector<frames::RegisteredOutput> outputs,
                                                  std::weak_ptr<StreamDelegate> delegate,
                                                  std::string& error);
    ~ScreencopyWorker() override;

    // Runs until stop() or until the stream fails, which is reported to the delegate.
    void run() override;

    struct Listeners;  // the frame's C callbacks (in the .cpp)

private:
    using Clock = std::chrono::steady_clock;
    enum class State { idle, describing, copying, captured };

    ScreencopyWorker() = default;
    void requestFrame();
    void startCopy();
    bool ensureBuffer(int width, int height, int stride, std::uint32_t format);
    void releaseBuffer();
    void dropFrame();
    void settleCapture();
    bool deliver();

    std::unique_ptr<WaylandSession> session_;
    std::uint32_t outputName_ = 0;
    bool outputGone_ = false;
    std::unique_ptr<frames::FrameComposer> composer_;

    // The frame being asked for.
    State state_ = State::idle;
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    std::optional<std::uint32_t> offeredFormat_;  // a readable wl_shm format offered
    std::optional<std::uint32_t> otherFormat_;    // an unreadable one, for the error
    int offeredWidth_ = 0;
    int offeredHeight_ = 0;
    int offeredStride_ = 0;
    bool yInvert_ = false;
    int transform_ = 0;  // the output's wl_output transform when the copy was asked for
    std::vector<frames::PixelRect> damage_;  // of this copy, in buffer pixels
    bool wholeDamage_ = false;               // the copy's damage could not be kept exactly
    int failures_ = 0;                       // copies failed in a row
    Clock::time_point retryAt_{};
    std::string fatal_;  // set by a callback: the stream ends with it

    // The shm buffer copies land in.
    wl_buffer* buffer_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    std::size_t mappedSize_ = 0;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    int bufferStride_ = 0;
    std::uint32_t bufferFormat_ = 0;
    std::vector<std::uint8_t> upright_;  // a y-inverted copy turned the right way up
    // The picture as last delivered: the compositor's damage is often the whole output
    // (a new buffer every frame, a fullscreen window shown directly), so what really
    // changed is found by comparing with it.
    std::vector<std::uint8_t> previous_;
    const std::uint8_t* source_ = nullptr;  // the captured picture, upright
    std::size_t sourceStride_ = 0;
    std::vector<frames::PixelRect> changed_;  // what really changed in it
    bool settled_ = false;                    // source_ and changed_ are worked out

    bool haveFrame_ = false;  // whether a whole picture was delivered since the size was set
    Clock::time_point nextFrameAllowed_{};
};

}  // namespace deskling::platform::wlroots
