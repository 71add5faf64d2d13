#include "platform/frames/picture_fit.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cmath>

namespace deskling::platform::frames {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000;

// The fitted length of a frame side of `full` pixels whose exact share is
// `exact`: full minus a whole number of steps, so that the two bars are equal.
int fittedSide(double exact, int full) {
    const int step = full % 2 == 0 ? 4 : 2;
    const double steps = std::round((double(full) - exact) / step);
    return full - step * int(std::clamp(steps, 0.0, double((full - 1) / step)));
}

}  // namespace

PixelRect fitPicture(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight) {
    const PixelRect whole{0, 0, frameWidth, frameHeight};
    if (sourceWidth <= 0 || sourceHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return whole;
    }
    // Cross products compare the proportions exactly.
    const long long wide = static_cast<long long>(sourceWidth) * frameHeight;
    const long long tall = static_cast<long long>(sourceHeight) * frameWidth;
    if (wide > tall) {  // bars above and below
        const int height = fittedSide(double(tall) / sourceWidth, frameHeight);
        return {0, (frameHeight - height) / 2, frameWidth, height};
    }
    if (tall > wide) {  // bars left and right
        const int width = fittedSide(double(wide) / sourceHeight, frameWidth);
        return {(frameWidth - width) / 2, 0, width, frameHeight};
    }
    return whole;
}

void fillAround(std::uint8_t* frame, std::size_t bytesPerRow, int frameWidth, int frameHeight,
                const PixelRect& picture) {
    const int stride = int(bytesPerRow);
    const int right = picture.x + picture.width;
    const int bottom = picture.y + picture.height;
    if (picture.y > 0) {
        libyuv::ARGBRect(frame, stride, 0, 0, frameWidth, picture.y, kOpaqueBlack);
    }
    if (bottom < frameHeight) {
        libyuv::ARGBRect(frame, stride, 0, bottom, frameWidth, frameHeight - bottom, kOpaqueBlack);
    }
    if (picture.x > 0) {
        libyuv::ARGBRect(frame, stride, 0, picture.y, picture.x, picture.height, kOpaqueBlack);
    }
    if (right < frameWidth) {
        libyuv::ARGBRect(frame, stride, right, picture.y, frameWidth - right, picture.height,
                         kOpaqueBlack);
    }
}

}  // namespace deskling::platform::frames
