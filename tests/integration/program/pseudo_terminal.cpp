#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDeadlineTimer>

namespace deskling::testing {

PseudoTerminal::PseudoTerminal(int columns, int rows) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    const char* name = nullptr;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ioctl(master_, TIOCSWINSZ, &size) != 0 || (name = ::ptsname(master_)) == nullptr) {
        ::close(master_);
        master_ = -1;
        return;
    }
    path_ = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
}

std::string PseudoTerminal::readUntil(const std::function<bool(const std::string&)>& until) {
    const QDeadlineTimer deadline(30000);
    while (master_ >= 0 && !until(text_) && !deadline.hasExpired()) {
        pollfd wait{master_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(deadline.remainingTime())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed its side
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r') text_ += buffer[i];
        }
    }
    return text_;
}

}  // namespace deskling::testing
