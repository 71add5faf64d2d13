#include "platform/desktop/process_shown.h"

#include <sys/prctl.h>

#include <mutex>

namespace deskling::platform {
namespace {

std::mutex shownMutex;
int holders = 0;
bool wasHidden = false;

}  // namespace

ProcessShown::ProcessShown() {
    const std::lock_guard lock(shownMutex);
    if (holders++ == 0) {
        wasHidden = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        if (wasHidden) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
}

ProcessShown::~ProcessShown() {
    const std::lock_guard lock(shownMutex);
    if (--holders == 0 && wasHidden) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace deskling::platform
