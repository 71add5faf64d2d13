#include "capture/jpeg_encoder.h"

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
    unsigned char* out = output_;
    unsigned long size = outputCapacity_;
    // The buffer fits the worst case, so TurboJPEG never has to grow it.
    if (tjCompress2(handle_, pixels, width, int(bytesPerRow), height, TJPF_BGRX, &out, &size, TJSAMP_420,
                    kQuality, TJFLAG_NOREALLOC) != 0) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace deskling
