#pragma once

#include <string>
#include <string_view>

namespace deskling {

// Whether `fd` is the stream through which systemd passes a service's output to its journal
// ($JOURNAL_STREAM names that stream's device and inode).
bool isJournalStream(int fd);

// Syslog priorities, which the journal takes from a "<N>" prefix on each line.
enum class LogPriority { error = 3, warning = 4, notice = 5, info = 6 };

// `line` as the journal reads it with `priority`: "<N>line".
std::string withPriority(LogPriority priority, std::string_view line);

// Under the journal, every line written to std::cerr from now on is logged as an error, so
// `journalctl -p err` finds why a start failed. Elsewhere nothing changes.
void markErrorLinesForJournal();

}  // namespace deskling
