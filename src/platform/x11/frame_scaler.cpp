#include "platform/x11/frame_scaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace deskling::platform::x11 {

void scaleFrame(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth, int sourceHeight,
                std::uint8_t* destination, std::size_t destinationBytesPerRow, int destinationWidth,
                int destinationHeight) {
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        libyuv::ARGBCopy(source, int(sourceBytesPerRow), destination, int(destinationBytesPerRow), sourceWidth,
                         sourceHeight);
        return;
    }
    libyuv::ARGBScale(source, int(sourceBytesPerRow), sourceWidth, sourceHeight, destination,
                      int(destinationBytesPerRow), destinationWidth, destinationHeight, libyuv::kFilterBox);
}

}  // namespace deskling::platform::x11
