#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/x11/x11_input_link.h"
#include "platform/x11/x11_input_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace deskling::platform {

// A thread that owns one input connection and sends it the events queued by its owner, so the
// owner never waits on the X server: a slow or stopped server holds up this thread and fills
// the bounded queue, nothing else. It also reads back where the pointer is (when asked, soon
// after the user moves it, and every quarter second) and the desktop's double-click interval
// (when asked), which the owner then takes without waiting.
class X11InputWorker {
public:
    // Takes over the link's open connection.
    X11InputWorker(X11InputLink link, CommandKey commandKey);
    // Sends what is still queued, lets go of every key and button held and waits until the
    // server has taken that, for at most kStopWait; a server that does not read by then is
    // cut off. Closes the connection.
    ~X11InputWorker();
    X11InputWorker(const X11InputWorker&) = delete;
    X11InputWorker& operator=(const X11InputWorker&) = delete;

    static constexpr std::chrono::milliseconds kStopWait{1000};

    // Whether events can be sent: the server has XTest and the connection has not failed.
    [[nodiscard]] bool usable() const { return hasXTest_ && !lost_; }
    // The connection failed (the server went away); this object sends nothing more.
    [[nodiscard]] bool lost() const { return lost_; }

    X11InputQueue::Outcome post(const InputEvent& event, std::uint64_t moveNumber,
                                X11Rebase rebase = {});
    [[nodiscard]] std::size_t backlog() const { return queue_.size(); }

    // The pointer's pixel as last read, with the moveNumber of the last pointer event sent
    // before that read.
    struct PointerReport {
        std::optional<EventPoint> pixel;
        std::uint64_t moveNumber = 0;
        std::uint64_t readNumber = 0;  // counts the reads
        std::chrono::steady_clock::time_point readAt;
    };
    [[nodiscard]] PointerReport pointer() const;
    // Asks for a fresh read of the pointer, made at the thread's next wake (the next event
    // posted, or the periodic read at the latest).
    void askPointer();

    [[nodiscard]] std::optional<double> doubleClickInterval() const;
    // Asks for the interval to be read again, in case the desktop's settings changed.
    void askDoubleClickInterval();

private:
    void run(CommandKey commandKey);
    void wake();
    using Clock = std::chrono::steady_clock;
    // Until there is work, the server sends something, or `until`.
    void sleepUntilNeeded(Clock::time_point until);
    void finish();

    X11InputLink link_;
    const bool hasXTest_;
    int wakeFd_ = -1;
    X11InputQueue queue_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> pointerWanted_{false};
    std::atomic<bool> settingsWanted_{false};

    mutable std::mutex mutex_;
    PointerReport pointer_;
    std::optional<double> doubleClickInterval_;
    bool finished_ = false;
    std::condition_variable finishedChanged_;

    std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace deskling::platform
