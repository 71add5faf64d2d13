#pragma once

#include "platform/frames/frame_composer.h"
#include "platform/frames/stream_outputs.h"
#include "platform/mutter/mutter_session.h"
#include "platform/screen_stream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pw_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;
struct spa_pod;
struct spa_buffer;

namespace deskling::platform::mutter {

// A screen cast's PipeWire node as a desktop made it, and how to hear that the
// desktop ended the cast.
class CastNode {
public:
    virtual ~CastNode() = default;
    [[nodiscard]] virtual std::uint32_t nodeID() const = 0;
    // Told once, on any thread, when the cast ends (at once when it has); not
    // after removeListener.
    virtual int addListener(std::function<void(const std::string&)> listener) = 0;
    virtual void removeListener(int id) = 0;
};

// Where a worker reads from, for any desktop that casts its screen through PipeWire.
struct PipeWireCast {
    std::shared_ptr<const void> owner;  // kept until after the node is let go
    std::shared_ptr<CastNode> node;
    std::string pipewireRemote;  // a socket path or name; empty: PipeWire's default
    // A connection to PipeWire handed over by the desktop (the portal's OpenPipeWireRemote,
    // which gives a sandboxed program only its cast): used instead of `pipewireRemote` when
    // set; the worker connects with a duplicate, so the owner keeps its own.
    int pipewireFd = -1;
    std::string desktop;  // for sentences: "GNOME", "KDE Plasma"
    // The desktop sends the pointer as metadata beside the picture, and the
    // worker draws it in (when the stream shows the cursor).
    bool cursorMetadata = false;
};

// Reads a screen cast's PipeWire node on its own loop: keeps the latest
// picture, takes from each buffer only what the desktop says changed (all of it
// when it does not say), and has the composer make frames of it, paced by
// the minimum interval with at most queueDepth in flight. A quiet screen gets
// no buffers, so it sends nothing. The first failure (the node or
// PipeWire gone, the cast ended) is told to the delegate and ends the loop.
class PipeWireWorker {
public:
    // Connects to PipeWire and to the cast's node on the caller's thread;
    // null and `error` when that fails.
    static std::shared_ptr<PipeWireWorker> open(PipeWireCast cast,
                                                const StreamConfiguration& configuration,
                                                std::vector<frames::RegisteredOutput> outputs,
                                                std::weak_ptr<StreamDelegate> delegate,
                                                std::string& error);
    // The same for a Mutter session's node.
    static std::shared_ptr<PipeWireWorker> open(std::shared_ptr<MutterDesktop> desktop,
                                                std::shared_ptr<RemoteSession> session,
                                                const StreamConfiguration& configuration,
                                                std::vector<frames::RegisteredOutput> outputs,
                                                std::weak_ptr<StreamDelegate> delegate,
                                                std::string& error);
    ~PipeWireWorker();

    // Runs the loop until stop() or a failure.
    void run();
    // Ends run() soon; safe from any thread.
    void stop();

    // The callbacks of PipeWire's C listeners.
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    void onStateChanged(int state, const char* error);
    void onProcess();
    void onCoreError(std::uint32_t id, int result, const char* message);
    void onTimer();

private:
    PipeWireWorker() = default;
    struct Listeners;
    struct SessionEnd;

    void requestBuffers();
    void deliverWhenDue();
    void armTimer(std::chrono::steady_clock::duration delay);
    void fail(const std::string& description);
    void readCursor(spa_buffer* buffer);

    // The owner (Mutter's desktop, which owns the session's bus) outlives the node, even
    // when this worker's thread is the last to let go of either.
    std::shared_ptr<const void> owner_;
    std::shared_ptr<CastNode> node_;
    std::string desktopName_;
    bool cursorMetadata_ = false;
    int sessionListener_ = 0;
    StreamConfiguration configuration_;
    std::vector<frames::RegisteredOutput> outputs_;
    std::weak_ptr<StreamDelegate> delegate_;

    pw_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Listeners> listeners_;
    spa_source* wake_ = nullptr;
    spa_source* timer_ = nullptr;

    std::atomic<bool> stopping_{false};
    std::shared_ptr<SessionEnd> sessionEnd_;  // shared with the session's listener
    bool failed_ = false;
    bool streaming_ = false;

    int width_ = 0;  // the negotiated picture
    int height_ = 0;
    std::vector<std::uint8_t> picture_;       // the latest picture, rows width_ * 4 apart
    bool havePicture_ = false;                // whether picture_ holds the whole display
    bool wholeNext_ = false;                  // a skipped buffer's change must still be read
    std::vector<frames::PixelRect> pending_;  // changed since the last frame
    std::unique_ptr<frames::FrameComposer> composer_;
    std::chrono::steady_clock::duration tick_{};
    std::chrono::steady_clock::time_point nextFrameAllowed_{};
    std::optional<frames::CursorImage> cursor_;  // from the metadata, in display pixels
    bool cursorVisible_ = false;
    bool cursorChanged_ = false;  // a frame is due for the pointer alone
};

}  // namespace deskling::platform::mutter
