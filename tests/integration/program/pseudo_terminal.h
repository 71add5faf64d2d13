#pragma once

#include <QString>

#include <functional>
#include <string>

namespace deskling::testing {

// A terminal of a given width for a program's standard output: the program writes to the
// returned path, the test reads what it shows from the other side.
class PseudoTerminal {
public:
    PseudoTerminal(int columns, int rows);
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool ok() const { return master_ >= 0; }
    [[nodiscard]] QString path() const { return path_; }

    // Everything shown so far (carriage returns dropped) once `until` holds for it; what was
    // read when the output ends or the bounded wait is over otherwise.
    std::string readUntil(const std::function<bool(const std::string&)>& until);

private:
    int master_ = -1;
    QString path_;
    std::string text_;
};

}  // namespace deskling::testing
