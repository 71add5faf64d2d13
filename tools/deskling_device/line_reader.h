#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace deskling::device {

// Reads text lines from a file descriptor on the Qt event loop as they arrive, so a script can
// come from a pipe written to while the session runs. Reads only when the descriptor is
// readable, so it never blocks and never changes the descriptor's flags (standard input may be
// shared with the shell). A line longer than `longestLine` bytes ends reading instead of growing a
// buffer. Reading stops after the end, a failure or an overlong line.
class LineReader {
public:
    // Takes ownership of `descriptor` when `owned`.
    LineReader(int descriptor, bool owned, std::size_t longestLine);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    std::function<void(std::string line)> onLine;  // without the line break
    std::function<void()> onEnd;
    std::function<void()> onLineTooLong;
    std::function<void(const std::string& message)> onReadFailure;

    void start();
    // While paused nothing is read, so a slow consumer holds back a fast writer.
    void setPaused(bool paused);

private:
    void readable();
    void stop();

    int descriptor_;
    bool owned_;
    std::size_t longestLine_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string partial_;
    bool paused_ = false;
    bool stopped_ = false;
};

}  // namespace deskling::device
