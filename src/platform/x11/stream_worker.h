#pragma once

#include "platform/frames/cursor_overlay.h"
#include "platform/frames/frame_composer.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/stream_outputs.h"
#include "platform/frames/threaded_screen_stream.h"
#include "platform/screen_stream.h"
#include "platform/x11/cursor_watch.h"
#include "platform/x11/pointer_news.h"
#include "platform/x11/x11_monitors.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

class ScreenGrabber;

using frames::CursorImage;
using frames::PixelRect;
using frames::RegisteredOutput;

// The grabber thread's side of a stream, with its own connection: waits for
// damage or a cursor change (told by events where the server has them), reads
// what changed into a kept full-size frame, has the composer make the frame
// and hands it to the outputs' queues. A band of rows is read again with
// every frame, so damage the server failed to report heals within a few
// frames.
class StreamWorker final : public frames::PollingStreamRunner {
public:
    struct Options {
        std::string displayName;
        bool useSharedMemory = true;
        std::shared_ptr<PointerNews> pointerNews;  // optional
    };

    // Everything that can fail before the first frame happens here, on the
    // caller's thread. Null and `error` set on failure.
    static std::shared_ptr<StreamWorker> open(const Options& options, const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::vector<RegisteredOutput> outputs,
                                              std::weak_ptr<StreamDelegate> delegate,
                                              std::string& error);
    ~StreamWorker() override;

    // Runs until stop() or until the stream fails, which is reported to the delegate.
    void run() override;

private:
    StreamWorker();
    enum class FrameResult { delivered, busy, failed };

    void handleEvent(const xcb_generic_event_t& event);
    bool checkMonitor(std::string& error);
    bool resize(const X11Monitor& monitor, std::string& error);
    bool takeDamage();
    bool pollCursor();
    bool takePointerNews();
    [[nodiscard]] std::optional<CursorImage> cursorOnMonitor() const;
    FrameResult deliverFrame(std::string& error);

    std::unique_ptr<XcbConnection> connection_;
    std::unique_ptr<ScreenGrabber> grabber_;
    std::unique_ptr<frames::FrameComposer> composer_;
    X11Monitor monitor_;
    std::uint32_t damage_ = 0;
    std::uint32_t region_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::uint8_t randrEvent_ = 0;
    bool damaged_ = false;
    bool monitorsChanged_ = false;
    std::optional<CursorWatch> cursorWatch_;
    bool cursorMoved_ = true;  // the pointer moved or changed shape since it was last looked at
    std::optional<CursorImage> cursor_;
    int hotX_ = 0;  // the cursor image's hot spot
    int hotY_ = 0;
    // The program's own pointer moves, told before the server has made them: the cursor is
    // drawn where a move put it, and until the server is seen to have made it (or for a
    // short while), an answer that still shows the pointer where it was is not believed.
    std::shared_ptr<PointerNews> news_;
    int newsFd_ = -1;
    std::uint64_t newsTaken_ = 0;
    struct Placement {
        int x, y;          // where the cursor image was put, in root coordinates
        int fromX, fromY;  // where it was before
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Placement> placement_;
    bool cursorPlaced_ = false;  // moved by news; not yet shown
    bool haveFrame_ = false;     // whether the kept frame shows the whole display
    PixelRect pending_;          // changed since the last frame, in display pixels
    int healRow_ = 0;            // where the next band of rows to re-read starts
    std::chrono::steady_clock::time_point lastDelivered_;
};

}  // namespace deskling::platform::x11
