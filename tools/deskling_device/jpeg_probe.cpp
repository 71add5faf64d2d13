#include "jpeg_probe.h"

#include <turbojpeg.h>

#include <optional>
#include <stdexcept>

namespace deskling::device {
namespace {

// The start-of-frame marker names the coding process; the device decodes only the sequential
// Huffman ones (SOF0 baseline, SOF1 extended). Walks the marker segments up to the first SOF.
// Nothing when the segments end or break before one: TurboJPEG then reports the damage.
std::optional<std::string> unsupportedCoding(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (marker == 0xC0 || marker == 0xC1) return std::nullopt;
            if (marker == 0xC2) return "progressive JPEG (SOF2)";
            if (marker >= 0xC9) return "arithmetic-coded JPEG";
            return "lossless or hierarchical JPEG";
        }
        if (marker == 0xDA) return std::nullopt;  // scan data before any SOF: broken anyway
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

JpegProbe::JpegProbe() : handle_(tjInitDecompress()) {
    if (!handle_) throw std::runtime_error(tjGetErrorStr2(nullptr));
}

JpegProbe::~JpegProbe() { tjDestroy(handle_); }

std::variant<JpegSize, std::string> JpegProbe::probe(std::span<const std::uint8_t> jpeg) {
    if (jpeg.empty()) return std::string("the JPEG is empty");
    if (const auto coding = unsupportedCoding(jpeg)) {
        return *coding + ", not the baseline JPEG a device decodes";
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                            &height, &subsampling, &colorspace) != 0) {
        return std::string("the JPEG header does not decode: ") + tjGetErrorStr2(handle_);
    }
    // A stream of tables alone passes the header read with no size at all.
    if (width <= 0 || height <= 0) return std::string("the JPEG holds no image");
    if (width > maximumSide || height > maximumSide) {
        return "the JPEG is " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels, beyond the " + std::to_string(maximumSide) + "x" +
               std::to_string(maximumSide) + " this device decodes";
    }
    // One byte a pixel is enough to run every stage of decoding over the whole image.
    pixels_.resize(std::size_t(width) * std::size_t(height));
    if (tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels_.data(),
                      width, 0, height, TJPF_GRAY, TJFLAG_STOPONWARNING) != 0) {
        return std::string("the JPEG does not decode: ") + tjGetErrorStr2(handle_);
    }
    return JpegSize{width, height};
}

}  // namespace deskling::device
