#pragma once

namespace deskling::platform {

// While alive, the process is dumpable, so that a compositor or portal it talks to can read its
// /proc/PID/exe or /proc/PID/root. The host makes itself not dumpable to keep its secrets from
// the user's other programs, which also closes those links to every process without
// CAP_SYS_PTRACE, and such peers then refuse it. Counted across every holder and thread: the
// process is not dumpable again once the last one ends (unless it was dumpable to begin with).
// The core limit is left as it is (0 in the host).
class ProcessShown {
public:
    ProcessShown();
    ~ProcessShown();
    ProcessShown(const ProcessShown&) = delete;
    ProcessShown& operator=(const ProcessShown&) = delete;
};

}  // namespace deskling::platform
