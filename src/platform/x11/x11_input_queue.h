#pragma once

#include "platform/input_events.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace deskling::platform {

// Where the owner took the pointer to be when it placed an event, from a read of the pointer
// that it did not wait to have refreshed: the injection thread reads the pointer before
// sending the first such event and moves the event by however far the pointer really is from
// there (another client may have warped it meanwhile). Events placed from the same read share
// a token, so one read serves them all; token 0: placed from where our own moves left it.
struct X11Rebase {
    std::uint64_t token = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// One event on its way to the injection thread.
struct X11InputRequest {
    InputEvent event;
    // For events that move the pointer: how many such events the owner had posted, this one
    // included. The injection thread reports it with the pointer position it reads back.
    std::uint64_t moveNumber = 0;
    // Events were dropped right after this one: let go of everything held once it is sent,
    // since a dropped release would otherwise leave its key or button down.
    bool releaseAfter = false;
    X11Rebase rebase;
};

// The events between the thread that posts them and the thread that sends them to the X
// server, bounded: a server that stops reading must not make the host grow. Once full, pointer
// motion is merged into motion already waiting (only where the pointer ends up matters) and
// anything else is dropped.
class X11InputQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    enum class Outcome { queued, merged, dropped };
    Outcome push(const InputEvent& event, std::uint64_t moveNumber, X11Rebase rebase = {});
    // Everything waiting, oldest first.
    std::vector<X11InputRequest> takeAll();
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<X11InputRequest> requests_;
};

[[nodiscard]] bool isPointerMotion(InputEventType type);

}  // namespace deskling::platform
