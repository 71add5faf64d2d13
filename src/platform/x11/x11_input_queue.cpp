#include "platform/x11/x11_input_queue.h"

#include <utility>

namespace deskling::platform {

bool isPointerMotion(InputEventType type) {
    return type == InputEventType::mouseMoved || type == InputEventType::leftMouseDragged;
}

X11InputQueue::Outcome X11InputQueue::push(const InputEvent& event, std::uint64_t moveNumber,
                                           X11Rebase rebase) {
    std::lock_guard lock(mutex_);
    if (requests_.size() < kCapacity) {
        requests_.push_back({event, moveNumber, false, rebase});
        return Outcome::queued;
    }
    if (isPointerMotion(event.type())) {
        // The newest motion always gets in, one past the limit at most, so the pointer still
        // ends where it was last sent once the server reads again.
        X11InputRequest& last = requests_.back();
        if (isPointerMotion(last.event.type())) {
            const bool releaseAfter = last.releaseAfter;
            last = {event, moveNumber, releaseAfter, rebase};
            return Outcome::merged;
        }
        requests_.push_back({event, moveNumber, false, rebase});
        return Outcome::queued;
    }
    requests_.back().releaseAfter = true;
    return Outcome::dropped;
}

std::vector<X11InputRequest> X11InputQueue::takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<X11InputRequest> taken(std::make_move_iterator(requests_.begin()),
                                       std::make_move_iterator(requests_.end()));
    requests_.clear();
    return taken;
}

std::size_t X11InputQueue::size() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

}  // namespace deskling::platform
