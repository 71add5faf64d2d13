#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace deskling::platform::frames {

// Where two rows of n bytes differ: [first, last), empty (first == last) when
// they are equal. Equal rows, the common case, cost one memcmp.
std::pair<std::size_t, std::size_t> differingBytes(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::size_t n);

}  // namespace deskling::platform::frames
