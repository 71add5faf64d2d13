#include "platform/frames/differing_bytes.h"

#include <cstring>

namespace deskling::platform::frames {

std::pair<std::size_t, std::size_t> differingBytes(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::size_t n) {
    if (std::memcmp(a, b, n) == 0) {
        return {0, 0};
    }
    // Eight bytes at a time from each end, then byte by byte to the difference.
    const auto word = [](const std::uint8_t* p) {
        std::uint64_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    std::size_t first = 0;
    while (first + 8 <= n && word(a + first) == word(b + first)) first += 8;
    while (a[first] == b[first]) ++first;
    std::size_t last = n;
    while (last >= first + 8 && word(a + last - 8) == word(b + last - 8)) last -= 8;
    while (a[last - 1] == b[last - 1]) --last;
    return {first, last};
}

}  // namespace deskling::platform::frames
