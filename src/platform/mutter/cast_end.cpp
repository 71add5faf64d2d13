#include "platform/mutter/cast_end.h"

#include <utility>

namespace deskling::platform::mutter {

int CastEnd::addListener(Listener listener) {
    std::unique_lock lock(mutex_);
    if (ended_) {
        const std::string reason = reason_;
        lock.unlock();
        listener(reason);
        return 0;
    }
    listeners_.emplace(next_, std::move(listener));
    return next_++;
}

void CastEnd::removeListener(int id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

bool CastEnd::end(const std::string& reason) {
    std::map<int, Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        ended_ = true;
        reason_ = reason;
        listeners.swap(listeners_);
    }
    // Told outside the lock: a listener may add or remove listeners.
    for (auto& [id, listener] : listeners) listener(reason);
    return true;
}

bool CastEnd::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace deskling::platform::mutter
