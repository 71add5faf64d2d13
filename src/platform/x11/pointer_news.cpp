#include "platform/x11/pointer_news.h"

#include <unistd.h>

#include <algorithm>

namespace deskling::platform::x11 {

void PointerNews::moved(int x, int y) {
    std::lock_guard lock(mutex_);
    latest_ = Position{x, y, latest_ ? latest_->number + 1 : 1};
    const std::uint64_t one = 1;
    for (const int fd : listeners_) {
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    }
}

std::optional<PointerNews::Position> PointerNews::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void PointerNews::listen(int eventFd) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(eventFd);
}

void PointerNews::forget(int eventFd) {
    std::lock_guard lock(mutex_);
    std::erase(listeners_, eventFd);
}

}  // namespace deskling::platform::x11
