#include "app/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace deskling {

TerminalInfo standardOutputTerminal() {
    TerminalInfo info;
    const char* noColor = std::getenv("NO_COLOR");
    info.noColor = noColor != nullptr && *noColor != '\0';
    info.isTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (!info.isTerminal) return info;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        info.columns = size.ws_col;
        return info;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        int value = 0;
        const char* end = columns + std::strlen(columns);
        auto [last, error] = std::from_chars(columns, end, value);
        if (error == std::errc() && last == end && value > 0) info.columns = value;
    }
    return info;
}

}  // namespace deskling
