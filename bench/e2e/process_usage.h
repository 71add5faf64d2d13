#pragma once

#include <sys/types.h>

#include <optional>

namespace deskling::bench {

// CPU seconds (user and system) a process has used so far, from /proc/PID/stat.
std::optional<double> cpuSeconds(pid_t pid);
// Its resident set (VmRSS) in MiB, from /proc/PID/status.
std::optional<double> residentMebibytes(pid_t pid);

}  // namespace deskling::bench
