#include "line_reader.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>

namespace deskling::device {

LineReader::LineReader(int descriptor, bool owned, std::size_t longestLine)
    : descriptor_(descriptor), owned_(owned), longestLine_(longestLine) {}

LineReader::~LineReader() {
    notifier_.reset();
    if (owned_) ::close(descriptor_);
}

void LineReader::start() {
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readable(); });
    notifier_->setEnabled(!paused_);
}

void LineReader::setPaused(bool paused) {
    paused_ = paused;
    if (notifier_ && !stopped_) notifier_->setEnabled(!paused);
}

void LineReader::stop() {
    stopped_ = true;
    if (notifier_) notifier_->setEnabled(false);
}

void LineReader::readable() {
    if (stopped_ || paused_) return;
    std::array<char, 65'536> chunk{};
    const ssize_t count = ::read(descriptor_, chunk.data(), chunk.size());
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        const std::string reason = std::strerror(errno);
        stop();
        if (onReadFailure) onReadFailure(reason);
        return;
    }
    if (count == 0) {
        stop();
        // A last line without a line break still counts.
        if (!partial_.empty() && onLine) onLine(std::move(partial_));
        partial_.clear();
        if (onEnd) onEnd();
        return;
    }
    std::string_view data(chunk.data(), static_cast<std::size_t>(count));
    while (!stopped_) {
        const auto newline = data.find('\n');
        const std::string_view piece = data.substr(0, newline);
        if (partial_.size() + piece.size() > longestLine_) {
            stop();
            if (onLineTooLong) onLineTooLong();
            return;
        }
        partial_.append(piece);
        if (newline == std::string_view::npos) break;
        data.remove_prefix(newline + 1);
        std::string line = std::move(partial_);
        partial_.clear();
        if (onLine) onLine(std::move(line));
    }
}

}  // namespace deskling::device
