#include "frame_image.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <utility>

namespace deskling::testing {

std::optional<Image> decode(const std::vector<std::uint8_t>& jpeg) {
    tjhandle decoder = tjInitDecompress();
    Image image;
    int subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &image.width, &image.height,
                                  &subsampling, &colourspace) == 0;
    if (ok) {
        image.rgb.resize(std::size_t(image.width) * image.height * 3);
        ok = tjDecompress2(decoder, jpeg.data(), jpeg.size(), image.rgb.data(), image.width, 0,
                           image.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(decoder);
    return ok ? std::optional<Image>(std::move(image)) : std::nullopt;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
            return false;
        }
    }
    return true;
}

}  // namespace deskling::testing
