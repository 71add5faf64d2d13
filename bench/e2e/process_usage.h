#pragma once

#include <sys/types.h>

#include <optional>

namespace deskling::bench {

// CPU seconds (user and system) a process has used so far, from /proc/PID/stat.
std::optional<double> cpuSeconds(pid_t pid);
// The same from the scheduler's nanosecond counts of its live threads: precise enough for the
// small use of an idle process, where clock ticks of 10 ms would round it away.
std::optional<double> threadCpuSeconds(pid_t pid);
// Its resident set (VmRSS) in MiB, from /proc/PID/status.
std::optional<double> residentMebibytes(pid_t pid);

}  // namespace deskling::bench
