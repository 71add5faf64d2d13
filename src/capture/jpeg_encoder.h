#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace deskling {

// Baseline JPEG at quality 62 with 4:2:0 chroma from BGRA/BGRX pixels. One
// encoder lives as long as its capture; use it from one thread at a time.
class JpegEncoder {
public:
    static constexpr int kQuality = 62;

    JpegEncoder();
    ~JpegEncoder();

    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The JPEG file, or nothing when the encoder fails or the input is unusable.
    std::optional<std::vector<std::uint8_t>> encode(const std::uint8_t* pixels, int width, int height,
                                                    std::size_t bytesPerRow);

private:
    void* handle_ = nullptr;
    unsigned char* output_ = nullptr;  // reused across frames, sized for the largest possible file
    unsigned long outputCapacity_ = 0;
    std::vector<std::uint8_t> planes_;  // Y, Cb and Cr of the frame being encoded
};

}  // namespace deskling
