#pragma once

#include <optional>

namespace deskling {

// What the program's standard output is connected to.
struct TerminalInfo {
    bool isTerminal = false;
    // Known only for a terminal: its width from the terminal itself, else $COLUMNS.
    std::optional<int> columns;
    // The user asked for no colours ($NO_COLOR set and not empty).
    bool noColor = false;
};

TerminalInfo standardOutputTerminal();

// Whether art of `columns` columns can be shown: always when the output is not a terminal
// (a file or pipe keeps whole lines), else when the terminal is that wide or its width is unknown.
[[nodiscard]] inline bool fitsTerminal(int columns, const TerminalInfo& terminal) {
    return !terminal.isTerminal || !terminal.columns || columns <= *terminal.columns;
}

}  // namespace deskling
