#pragma once

#include "platform/helper_thread.h"
#include "platform/screen_stream.h"
#include "platform/x11/cursor_overlay.h"
#include "platform/x11/cursor_watch.h"
#include "platform/x11/frame_scaler.h"
#include "platform/x11/x11_monitors.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

class PixelBufferPool;
class ScreenGrabber;

struct RegisteredOutput {
    std::weak_ptr<StreamOutput> output;
    StreamOutputType type;
    std::shared_ptr<SerialQueue> queue;
};

// The grabber thread's side of a stream, with its own connection: waits for
// damage or a cursor change (told by events where the server has them), reads
// what changed into a kept full-size frame, scales into a pooled buffer only
// what differs from the frame that buffer last held, draws the cursor and
// hands the buffer to the outputs' queues, with the frame pixels that may
// differ from the frame handed out before. A band of rows is read again with
// every frame, so damage the server failed to report heals within a few
// frames. When the display changes size, frames keep the size the stream
// started with and show the display fitted into them, with black bars.
class StreamWorker {
public:
    struct Options {
        std::string displayName;
        bool useSharedMemory = true;
    };

    // Everything that can fail before the first frame happens here, on the
    // caller's thread. Null and `error` set on failure.
    static std::unique_ptr<StreamWorker> open(const Options& options, const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::vector<RegisteredOutput> outputs,
                                              std::weak_ptr<StreamDelegate> delegate,
                                              std::string& error);
    ~StreamWorker();

    // Runs until `stop` is set (checked whenever `wakeFd` becomes readable)
    // or the stream fails, which is reported to the delegate.
    void run(const std::atomic<bool>& stop, int wakeFd);

private:
    StreamWorker();
    enum class FrameResult { delivered, busy, failed };

    void handleEvent(const xcb_generic_event_t& event);
    bool checkMonitor(std::string& error);
    bool resize(const X11Monitor& monitor, std::string& error);
    bool takeDamage();
    bool pollCursor();
    FrameResult deliverFrame(std::string& error);
    // Where this frame may differ from the one before, in frame pixels.
    std::optional<std::vector<DirtyRect>> frameDamage(const std::vector<PixelRect>& regions,
                                                      const PixelRect& cursorShown);
    void fail(const std::string& description);

    std::unique_ptr<XcbConnection> connection_;
    std::unique_ptr<ScreenGrabber> grabber_;
    std::shared_ptr<PixelBufferPool> pool_;
    StreamConfiguration configuration_;
    std::vector<RegisteredOutput> outputs_;
    std::weak_ptr<StreamDelegate> delegate_;
    X11Monitor monitor_;
    int startWidth_ = 0;  // the display's size when the stream started
    int startHeight_ = 0;
    PixelRect picture_;  // where frames show the display, in frame pixels
    std::uint32_t damage_ = 0;
    std::uint32_t region_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::uint8_t randrEvent_ = 0;
    bool damaged_ = false;
    bool monitorsChanged_ = false;
    std::optional<CursorWatch> cursorWatch_;
    bool cursorMoved_ = true;  // the pointer moved or changed shape since it was last looked at
    std::optional<CursorImage> cursor_;
    bool haveFrame_ = false;  // whether the kept frame shows the whole display
    PixelRect pending_;       // changed since the last frame, in display pixels
    int healRow_ = 0;         // where the next band of rows to re-read starts
    std::uint64_t frameNumber_ = 0;
    std::uint64_t layoutFrame_ = 1;                // buffers with older frames are repainted whole
    std::vector<std::vector<PixelRect>> changes_;  // what each recent frame read, newest last
    PixelRect cursorShown_;  // where the last frame shows the cursor, in picture pixels
    std::unique_ptr<HelperThread> helper_;  // scales half of a large area
};

}  // namespace deskling::platform::x11
