#include "capture/jpeg_encoder.h"

#include <libyuv/convert_from_argb.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <mutex>

namespace deskling {

namespace {

// TurboJPEG reads these at every compression and would then write
// progressive, arithmetic-coded or restart-marked files that the device
// cannot decode. The format is fixed here, not by the environment.
void clearFormatOverrides() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name : {"TJ_PROGRESSIVE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_OPTIMIZE"}) {
            unsetenv(name);
        }
    });
}

}  // namespace

JpegEncoder::JpegEncoder() {
    clearFormatOverrides();
    handle_ = tjInitCompress();
}

JpegEncoder::~JpegEncoder() {
    tjFree(output_);
    if (handle_ != nullptr) {
        tjDestroy(handle_);
    }
}

std::optional<std::vector<std::uint8_t>> JpegEncoder::encode(const std::uint8_t* pixels, int width, int height,
                                                             std::size_t bytesPerRow) {
    if (handle_ == nullptr || pixels == nullptr || width < 1 || height < 1 ||
        bytesPerRow < std::size_t(width) * 4 || bytesPerRow > std::size_t(1) << 30) {
        return std::nullopt;
    }
    const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) {
        return std::nullopt;
    }
    if (needed > outputCapacity_) {
        tjFree(output_);
        output_ = tjAlloc(int(needed));
        outputCapacity_ = output_ != nullptr ? needed : 0;
        if (output_ == nullptr) {
            return std::nullopt;
        }
    }
    // Colour conversion and chroma averaging in libyuv are cheaper than inside
    // the JPEG library; J420 is the full-range YCbCr that JPEG files use.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
    const std::size_t chromaSize = std::size_t(chromaWidth) * std::size_t(chromaHeight);
    if (planes_.size() < lumaSize + 2 * chromaSize) {
        planes_.resize(lumaSize + 2 * chromaSize);
    }
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + lumaSize;
    std::uint8_t* v = u + chromaSize;
    if (libyuv::ARGBToJ420(pixels, int(bytesPerRow), y, width, u, chromaWidth, v, chromaWidth, width, height) !=
        0) {
        return std::nullopt;
    }
    const unsigned char* planes[3] = {y, u, v};
    const int strides[3] = {width, chromaWidth, chromaWidth};
    unsigned char* out = output_;
    unsigned long size = outputCapacity_;
    // The buffer fits the worst case, so TurboJPEG never has to grow it.
    if (tjCompressFromYUVPlanes(handle_, planes, width, strides, height, TJSAMP_420, &out, &size, kQuality,
                                TJFLAG_NOREALLOC) != 0) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace deskling
