#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/x11/pointer_news.h"
#include "platform/x11/x11_input_link.h"
#include "platform/x11/x11_input_queue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace deskling::platform {

class X11InputWorker;

// Input events injected through XTest on a connection of their own (see X11InputInjector for
// how each event is sent). Nothing here waits on the X server: events go, in order, to a
// thread that owns the connection (X11InputWorker), through a bounded queue; the pointer
// position and the double-click interval are the last ones that thread read, refreshed when
// asked for. A lost server is reconnected in the background (see preflight).
// Main thread only.
class X11InputEvents final : public InputEvents {
public:
    // Connects to `displayName`, or to $DISPLAY when empty, waiting at most
    // kFirstConnectWait. A failed or unfinished connection leaves an object whose
    // preflight is false and that creates no events, until preflight finds the
    // connection made.
    // `pointerNews`, when given, is told of every pointer move as it is queued.
    explicit X11InputEvents(std::string displayName = {},
                            CommandKey commandKey = CommandKey::control,
                            std::shared_ptr<x11::PointerNews> pointerNews = nullptr);
    // Lets go of every key and button still held by this object (waiting a bounded time for
    // the server to take the releases).
    ~X11InputEvents() override;

    X11InputEvents(const X11InputEvents&) = delete;
    X11InputEvents& operator=(const X11InputEvents&) = delete;

    std::unique_ptr<InputEvent> createMouseEvent(InputEventType type, EventPoint location,
                                                 MouseButton button) override;
    std::unique_ptr<InputEvent> createScrollWheelEvent(ScrollUnit unit, std::uint32_t wheelCount,
                                                       std::int32_t wheel1, std::int32_t wheel2,
                                                       std::int32_t wheel3) override;
    std::unique_ptr<InputEvent> createKeyboardEvent(std::uint16_t virtualKey,
                                                    bool keyDown) override;
    // Queues the event and returns at once. While the server does not read, pointer motion is
    // merged and other events are dropped once the queue is full; whatever a dropped event
    // would have released is let go of after the events before it.
    void post(const InputEvent& event) override;

    // The last posted location, fraction included, while it is on its way or the pointer is
    // still on its pixel: slow motion built from small steps then adds up instead of being
    // rounded away at every step. Once the pointer was seen elsewhere (the user, or anyone,
    // moved it), the pixel it was seen on. Each call asks for a fresh read for the next one.
    // Never waits: after a pause, what is posted from this answer is checked against the
    // pointer on the injection thread before it is sent (X11Rebase).
    std::optional<EventPoint> pointerLocation() override;
    // Never blocks on the server: when the connection is lost or was never
    // made, a new one is opened on a worker thread (one attempt at a time) and
    // taken over by a later call once it is up; false until then.
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    AccessProblem postEventProblem() override;
    // As last read from the desktop's settings; each call asks for a fresh read.
    double doubleClickInterval() override;

    // Events waiting to be sent to the server.
    [[nodiscard]] std::size_t backlog() const;

    static constexpr double kDefaultDoubleClickInterval = 0.5;
    static constexpr std::chrono::milliseconds kFirstConnectWait{2000};

private:
    [[nodiscard]] bool canPost() const;
    void adopt(X11InputLink link);

    std::string displayName_;
    CommandKey commandKey_;
    std::shared_ptr<x11::PointerNews> pointerNews_;
    std::unique_ptr<X11InputWorker> worker_;
    BackgroundX11InputLink reconnect_;
    std::optional<EventPoint> postedLocation_;  // the last location posted, unrounded
    std::uint64_t postedMoves_ = 0;             // pointer events posted to the current worker
    X11Rebase rebase_;                          // for what is placed from the last answer
    std::uint64_t rebaseTokens_ = 0;
};

}  // namespace deskling::platform
