#include "test_jpeg.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace deskling::testing {

Bytes makeJpeg(int width, int height, bool progressive) {
    Bytes rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
    if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80,
                    flags) != 0) {
        tjDestroy(handle);
        throw std::runtime_error("tjCompress2 failed");
    }
    Bytes result(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

}  // namespace deskling::testing
