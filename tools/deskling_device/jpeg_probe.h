#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace deskling::device {

struct JpegSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

// Decodes a frame the way the device must be able to: a baseline (sequential Huffman) JPEG that
// TurboJPEG reads header and image of without an error or warning. Gives the size, or why the
// frame is unusable. Frames beyond maximumSide pixels a side are refused rather than decoded, so
// a hostile header cannot make us allocate gigabytes.
class JpegProbe {
public:
    static constexpr int maximumSide = 8192;

    JpegProbe();
    ~JpegProbe();
    JpegProbe(const JpegProbe&) = delete;
    JpegProbe& operator=(const JpegProbe&) = delete;

    std::variant<JpegSize, std::string> probe(std::span<const std::uint8_t> jpeg);

private:
    void* handle_;
    std::vector<std::uint8_t> pixels_;  // reused: one decoded frame at a time
};

}  // namespace deskling::device
