#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace deskling::testing {

// A decoded frame, three bytes (R, G, B) a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // The pixel as 0xRRGGBB.
    [[nodiscard]] std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
};

// Decodes a JPEG file; absent when it is not one.
std::optional<Image> decode(const std::vector<std::uint8_t>& jpeg);

// Whether two 0xRRGGBB colours differ by at most `tolerance` in every channel.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24);

}  // namespace deskling::testing
