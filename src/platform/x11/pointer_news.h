#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace deskling::platform::x11 {

// Where this program's own input just sent the pointer, told by the input side the moment a
// move is queued and read by the screen streams of the same server: a stream can then draw the
// cursor there and make its frame at once, instead of waiting for the server to move the
// pointer, report raw motion and answer a cursor query. Any thread.
class PointerNews {
public:
    struct Position {
        int x = 0;  // root coordinates, as the move is sent
        int y = 0;
        std::uint64_t number = 0;  // counts the moves told
    };

    // Records the move and makes every listener's descriptor readable.
    void moved(int x, int y);
    [[nodiscard]] std::optional<Position> latest() const;

    // `eventFd`: an eventfd the listener polls and drains; it stays the listener's.
    void listen(int eventFd);
    void forget(int eventFd);

private:
    mutable std::mutex mutex_;
    std::optional<Position> latest_;
    std::vector<int> listeners_;
};

}  // namespace deskling::platform::x11
