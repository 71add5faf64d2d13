#include "app/process_privacy.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace deskling {

void keepProcessPrivate() {
    // Not dumpable also makes /proc/<pid>/mem and ptrace refused to the user's other programs.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Where the system dumps undumpable processes all the same, the core file stays empty.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace deskling
