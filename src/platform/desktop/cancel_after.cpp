#include "platform/desktop/cancel_after.h"

#include <gio/gio.h>

namespace deskling::platform {

CancelAfter::CancelAfter(GCancellable* cancellable, std::chrono::milliseconds deadline)
    : watchdog_([this, cancellable, deadline] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, deadline, [this] { return finished_; })) {
              g_cancellable_cancel(cancellable);
          }
      }) {}

CancelAfter::~CancelAfter() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    watchdog_.join();
}

}  // namespace deskling::platform
