#pragma once

#include <cstdint>
#include <vector>

namespace deskling {

// Raw bytes as they travel on the wire or sit in a payload.
using Bytes = std::vector<std::uint8_t>;

}  // namespace deskling
