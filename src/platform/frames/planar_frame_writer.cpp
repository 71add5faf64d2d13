#include "platform/frames/planar_frame_writer.h"

#include "platform/frames/differing_bytes.h"
#include "platform/helper_thread.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace deskling::platform::frames {

namespace {

// Rows per strip: its BGRA stays in the cache between scaling and converting.
constexpr int kStripRows = 16;
// A reduction by three quarters works in groups of 4 display pixels, 3 frame pixels; with
// the chroma at half resolution, 6 x 6 frame pixels. Its bands are whole groups.
constexpr int kReducedGroup = 6;
constexpr int kReducedRows = 24;
constexpr int kMaxStripRows = 24;
// libyuv reduces 24 pixels at a time and finishes a row's rest in plain C, whose rounding
// differs: areas start on multiples of 24 chroma pixels, so every pixel is always
// reduced the same way.
constexpr int kReducedColumns = 48;
// Below this many rows the hand-over to the helper costs more than the half saves.
constexpr int kParallelRows = 256;
constexpr std::uint32_t kOpaqueBlack = 0xff000000;

int roundUp16(int value) { return (value + 15) / 16 * 16; }
int roundDown(int value, int step) { return value / step * step; }
int roundUp(int value, int step) { return (value + step - 1) / step * step; }

// A pointer `bytes` away, which may lie before the buffer: libyuv is handed the
// picture's origin and adds the clipped area's offset back before it writes.
std::uint8_t* shifted(std::uint8_t* pointer, std::ptrdiff_t bytes) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(pointer) +
                                           static_cast<std::uintptr_t>(bytes));
}

void padRight(std::uint8_t* plane, std::size_t bytesPerRow, int rowFrom, int rowTo, int width,
              int paddedWidth) {
    for (int y = rowFrom; y < rowTo; ++y) {
        std::uint8_t* row = plane + std::size_t(y) * bytesPerRow;
        std::memset(row + width, row[width - 1], std::size_t(paddedWidth - width));
    }
}

void padBottom(std::uint8_t* plane, std::size_t bytesPerRow, int x0, int x1, int height,
               int paddedHeight) {
    const std::uint8_t* last = plane + std::size_t(height - 1) * bytesPerRow;
    for (int y = height; y < paddedHeight; ++y) {
        std::memcpy(plane + std::size_t(y) * bytesPerRow + x0, last + x0, std::size_t(x1 - x0));
    }
}

}  // namespace

// One thread's room: a band of BGRA rows as wide as the frame, and the band
// converted, kept apart from the frame until it is compared; for a reduction,
// the display's rows converted before they are reduced.
struct PlanarFrameWriter::Strip {
    int width = 0;
    int sourceWidth = 0;
    std::vector<std::uint8_t> bgra, luma, cb, cr;
    std::vector<std::uint8_t> sourceLuma, sourceCb, sourceCr;
    std::vector<std::uint8_t> cursorBgra;  // the display's pixels under the cursor, cursor drawn in
    [[nodiscard]] std::size_t bgraBytesPerRow() const { return std::size_t(width) * 4; }
    [[nodiscard]] std::size_t lumaBytesPerRow() const { return std::size_t(roundUp16(width)); }
    [[nodiscard]] std::size_t chromaBytesPerRow() const { return lumaBytesPerRow() / 2; }
    [[nodiscard]] std::size_t sourceLumaBytesPerRow() const {
        return std::size_t(roundUp(sourceWidth, 2));
    }

    void fit(int frameWidth) {
        if (width == frameWidth) return;
        width = frameWidth;
        bgra.clear();
        luma.assign(lumaBytesPerRow() * kMaxStripRows, 0);
        cb.assign(chromaBytesPerRow() * kMaxStripRows / 2, 0);
        cr.assign(chromaBytesPerRow() * kMaxStripRows / 2, 0);
    }
    void fitBgra() {
        if (bgra.empty()) bgra.assign(bgraBytesPerRow() * kStripRows, 0);
    }
    void fitSource(int displayWidth) {
        if (sourceWidth == displayWidth) return;
        sourceWidth = displayWidth;
        const std::size_t rows = kReducedRows / 3 * 4;
        sourceLuma.assign(sourceLumaBytesPerRow() * rows, 0);
        sourceCb.assign(sourceLumaBytesPerRow() / 2 * rows / 2, 0);
        sourceCr.assign(sourceLumaBytesPerRow() / 2 * rows / 2, 0);
    }
};

// Where a band's planes go: row 0 is the band's first row, column x is frame column x.
struct PlanarFrameWriter::Target {
    std::uint8_t* luma;
    std::size_t lumaBytesPerRow;
    std::uint8_t* cb;
    std::uint8_t* cr;
    std::size_t chromaBytesPerRow;
};

PlanarFrameWriter::PlanarFrameWriter() : strips_(2) {}
PlanarFrameWriter::~PlanarFrameWriter() = default;

PlanarFrameWriter::Route PlanarFrameWriter::routeFor(const FrameScene& scene, int frameWidth,
                                                     int frameHeight) {
    if (!(scene.placement == PixelRect{0, 0, frameWidth, frameHeight})) return Route::strip;
    if (scene.sourceWidth == frameWidth && scene.sourceHeight == frameHeight) return Route::direct;
    if (4 * frameWidth == 3 * scene.sourceWidth && 4 * frameHeight == 3 * scene.sourceHeight &&
        frameWidth % kReducedGroup == 0 && frameHeight % kReducedGroup == 0) {
        return Route::reduced;
    }
    return Route::strip;
}

int PlanarFrameWriter::redrawGroup(const FrameScene& scene, int frameWidth, int frameHeight) {
    return routeFor(scene, frameWidth, frameHeight) == Route::reduced ? kReducedGroup : 1;
}

void PlanarFrameWriter::write(const FrameScene& scene, const PixelBuffer& frame,
                              const PixelRect& area, std::vector<DirtyRect>* changed,
                              HelperThread* helper) {
    if (frame.format != PixelFormat::ycbcr420 || frame.data == nullptr || area.empty()) {
        return;
    }
    const Route route = routeFor(scene, frame.width, frame.height);
    // Even edges, as a chroma sample covers two by two pixels; a reduction's groups.
    const int rowStep = route == Route::reduced ? kReducedGroup : 2;
    const int columnStep = route == Route::reduced ? kReducedColumns : 2;
    const int bandRows = route == Route::reduced ? kReducedRows : kStripRows;
    const int x0 = roundDown(std::max(0, area.x), columnStep);
    const int y0 = roundDown(std::max(0, area.y), rowStep);
    const int x1 = std::min(frame.width, roundUp(std::max(0, area.x + area.width), columnStep));
    const int y1 = std::min(frame.height, roundUp(std::max(0, area.y + area.height), rowStep));
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const auto rows = [&](Strip& strip, int from, int to, std::vector<DirtyRect>* found) {
        strip.fit(frame.width);
        // Once a strip has changed across most of the area's width, the area is taken
        // as a real change: the rest is converted in place and reported whole, which
        // spares comparing and copying every row of a moving picture. The area's last
        // band is compared still: it holds the margin the filter adds below the change,
        // which seldom changes and would otherwise cost the encoder a row of tiles.
        bool compare = found != nullptr;
        for (int y = from; y < to; y += bandRows) {
            const std::size_t before = found != nullptr ? found->size() : 0;
            const int end = std::min(y + bandRows, to);
            writeRows(strip, route, scene, frame, x0, x1, y, end, found,
                      compare || (found != nullptr && end == y1));
            if (compare && found->size() > before) {
                const DirtyRect& last = found->back();
                compare = last.y + last.height != end || last.width * 4 < (x1 - x0) * 3;
            }
        }
    };
    if (helper == nullptr || y1 - y0 < kParallelRows) {
        rows(strips_[0], y0, y1, changed);
        return;
    }
    // The halves write rows of their own.
    const int middle = y0 + roundDown((y1 - y0) / 2, rowStep);
    std::vector<DirtyRect> top;
    helper->start([&] {
        rows(strips_[1], y0, middle, changed != nullptr ? &top : nullptr);
        return true;
    });
    std::vector<DirtyRect> bottom;
    rows(strips_[0], middle, y1, changed != nullptr ? &bottom : nullptr);
    helper->finish();
    if (changed != nullptr) {
        changed->insert(changed->end(), top.begin(), top.end());
        changed->insert(changed->end(), bottom.begin(), bottom.end());
    }
}

void PlanarFrameWriter::scaleIntoStrip(Strip& strip, const FrameScene& scene, int x0, int x1,
                                       int y0, int y1) {
    strip.fitBgra();
    const int stride = int(strip.bgraBytesPerRow());
    const PixelRect& picture = scene.placement;
    std::uint8_t* bgra = strip.bgra.data();  // row 0 is frame row y0, column x is column x
    // Bars: rows above or below the picture, then its sides.
    const int top = std::clamp(picture.y, y0, y1);
    const int bottom = std::clamp(picture.y + picture.height, top, y1);
    const int left = std::clamp(picture.x, x0, x1);
    const int right = std::clamp(picture.x + picture.width, left, x1);
    if (top > y0) libyuv::ARGBRect(bgra, stride, x0, 0, x1 - x0, top - y0, kOpaqueBlack);
    if (bottom < y1) {
        libyuv::ARGBRect(bgra, stride, x0, bottom - y0, x1 - x0, y1 - bottom, kOpaqueBlack);
    }
    if (top < bottom) {
        if (left > x0)
            libyuv::ARGBRect(bgra, stride, x0, top - y0, left - x0, bottom - top, kOpaqueBlack);
        if (right < x1)
            libyuv::ARGBRect(bgra, stride, right, top - y0, x1 - right, bottom - top, kOpaqueBlack);
    }
    if (top < bottom && left < right) {
        // The picture's part, in picture pixels.
        const PixelRect part{left - picture.x, top - picture.y, right - left, bottom - top};
        std::uint8_t* at =
            bgra + std::size_t(top - y0) * std::size_t(stride) + std::size_t(left) * 4;
        if (scene.sourceWidth == picture.width && scene.sourceHeight == picture.height) {
            libyuv::ARGBCopy(scene.source + std::size_t(part.y) * scene.sourceBytesPerRow +
                                 std::size_t(part.x) * 4,
                             int(scene.sourceBytesPerRow), at, stride, part.width, part.height);
        } else {
            std::uint8_t* origin = shifted(
                bgra, std::ptrdiff_t(picture.y - y0) * stride + std::ptrdiff_t(picture.x) * 4);
            libyuv::ARGBScaleClip(scene.source, int(scene.sourceBytesPerRow), scene.sourceWidth,
                                  scene.sourceHeight, origin, stride, picture.width, picture.height,
                                  part.x, part.y, part.width, part.height, libyuv::kFilterBox);
        }
        if (scene.cursor != nullptr && scene.cursor->width > 0) {
            drawCursor(at, std::size_t(stride), part.width, part.height, part.x, part.y,
                       *scene.cursor);
        }
    }
}

void PlanarFrameWriter::convertSource(Strip& strip, const FrameScene& scene, bool reduced,
                                      const Target& target, int x0, int x1, int y0, int y1) {
    // The display's pixels [sx0, sx1) x [sy0, sy1), converted into `planes`.
    int sx0 = x0, sx1 = x1, sy0 = y0, sy1 = y1;
    Target planes = target;
    if (reduced) {
        sx0 = x0 / 3 * 4;
        sx1 = x1 / 3 * 4;
        sy0 = y0 / 3 * 4;
        sy1 = y1 / 3 * 4;
        strip.fitSource(scene.sourceWidth);
        planes = {strip.sourceLuma.data(), strip.sourceLumaBytesPerRow(), strip.sourceCb.data(),
                  strip.sourceCr.data(), strip.sourceLumaBytesPerRow() / 2};
    }
    const auto convert = [&planes, sy0](const std::uint8_t* bgra, std::size_t bytesPerRow, int x,
                                        int y, int width, int height) {
        const std::size_t chromaRow = std::size_t(y - sy0) / 2 * planes.chromaBytesPerRow;
        libyuv::ARGBToJ420(bgra, int(bytesPerRow),
                           planes.luma + std::size_t(y - sy0) * planes.lumaBytesPerRow + x,
                           int(planes.lumaBytesPerRow), planes.cb + chromaRow + x / 2,
                           int(planes.chromaBytesPerRow), planes.cr + chromaRow + x / 2,
                           int(planes.chromaBytesPerRow), width, height);
    };
    const std::size_t sourceStride = scene.sourceBytesPerRow;
    convert(scene.source + std::size_t(sy0) * sourceStride + std::size_t(sx0) * 4, sourceStride,
            sx0, sy0, sx1 - sx0, sy1 - sy0);
    // The cursor: the pixels under it converted again with it blended in, in even edges,
    // so that each chroma sample still comes from its own two by two pixels.
    if (const CursorImage* cursor = scene.sourceCursor; cursor != nullptr && cursor->width > 0) {
        const int cx0 = std::max(sx0, cursor->x & ~1);
        const int cy0 = std::max(sy0, cursor->y & ~1);
        const int cx1 = std::min(sx1, (cursor->x + cursor->width + 1) & ~1);
        const int cy1 = std::min(sy1, (cursor->y + cursor->height + 1) & ~1);
        if (cx0 < cx1 && cy0 < cy1) {
            const int width = cx1 - cx0;
            const int height = cy1 - cy0;
            strip.cursorBgra.resize(std::size_t(width) * std::size_t(height) * 4);
            libyuv::ARGBCopy(scene.source + std::size_t(cy0) * sourceStride + std::size_t(cx0) * 4,
                             int(sourceStride), strip.cursorBgra.data(), width * 4, width, height);
            drawCursor(strip.cursorBgra.data(), std::size_t(width) * 4, width, height, cx0, cy0,
                       *cursor);
            convert(strip.cursorBgra.data(), std::size_t(width) * 4, cx0, cy0, width, height);
        }
    }
    if (!reduced) return;
    const int chromaWidth = (sx1 - sx0) / 2;
    const int chromaHeight = (sy1 - sy0) / 2;
    libyuv::ScalePlane(planes.luma + sx0, int(planes.lumaBytesPerRow), sx1 - sx0, sy1 - sy0,
                       target.luma + x0, int(target.lumaBytesPerRow), x1 - x0, y1 - y0,
                       libyuv::kFilterBox);
    libyuv::ScalePlane(planes.cb + sx0 / 2, int(planes.chromaBytesPerRow), chromaWidth,
                       chromaHeight, target.cb + x0 / 2, int(target.chromaBytesPerRow),
                       (x1 - x0) / 2, (y1 - y0) / 2, libyuv::kFilterBox);
    libyuv::ScalePlane(planes.cr + sx0 / 2, int(planes.chromaBytesPerRow), chromaWidth,
                       chromaHeight, target.cr + x0 / 2, int(target.chromaBytesPerRow),
                       (x1 - x0) / 2, (y1 - y0) / 2, libyuv::kFilterBox);
}

void PlanarFrameWriter::writeRows(Strip& strip, Route route, const FrameScene& scene,
                                  const PixelBuffer& frame, int x0, int x1, int y0, int y1,
                                  std::vector<DirtyRect>* changed, bool compare) {
    std::uint8_t* frameLuma = frame.data + std::size_t(y0) * frame.bytesPerRow;
    std::uint8_t* frameCb = frame.cb + std::size_t(y0 / 2) * frame.chromaBytesPerRow;
    std::uint8_t* frameCr = frame.cr + std::size_t(y0 / 2) * frame.chromaBytesPerRow;
    const Target target =
        compare ? Target{strip.luma.data(), strip.lumaBytesPerRow(), strip.cb.data(),
                         strip.cr.data(), strip.chromaBytesPerRow()}
                : Target{frameLuma, frame.bytesPerRow, frameCb, frameCr, frame.chromaBytesPerRow};
    if (route == Route::strip) {
        scaleIntoStrip(strip, scene, x0, x1, y0, y1);
        libyuv::ARGBToJ420(strip.bgra.data() + std::size_t(x0) * 4, int(strip.bgraBytesPerRow()),
                           target.luma + x0, int(target.lumaBytesPerRow), target.cb + x0 / 2,
                           int(target.chromaBytesPerRow), target.cr + x0 / 2,
                           int(target.chromaBytesPerRow), x1 - x0, y1 - y0);
    } else {
        convertSource(strip, scene, route == Route::reduced, target, x0, x1, y0, y1);
    }

    const int width = x1 - x0;
    const int height = y1 - y0;
    const int chromaX0 = x0 / 2;
    const int chromaX1 = (x1 + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    // Bands of one area that change across the same columns make one rectangle.
    const auto report = [changed](const DirtyRect& found) {
        DirtyRect* previous = changed->empty() ? nullptr : &changed->back();
        if (previous != nullptr && previous->x == found.x && previous->width == found.width &&
            previous->y + previous->height == found.y) {
            previous->height += found.height;
        } else {
            changed->push_back(found);
        }
    };
    if (!compare) {
        if (changed != nullptr) report({x0, y0, width, height});
    } else {
        const std::size_t lumaStride = strip.lumaBytesPerRow();
        const std::size_t chromaStride = strip.chromaBytesPerRow();
        // What differs from the buffer, as one box of even edges.
        int minX = width, maxX = 0, minRow = height, maxRow = 0;
        const auto note = [&](std::pair<std::size_t, std::size_t> bytes, int scale, int row,
                              int rows) {
            if (bytes.first == bytes.second) return;
            minX = std::min(minX, int(bytes.first) * scale);
            maxX = std::max(maxX, int(bytes.second) * scale);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, std::min(height, row + rows));
        };
        for (int r = 0; r < height; ++r) {
            note(differingBytes(frameLuma + std::size_t(r) * frame.bytesPerRow + x0,
                                strip.luma.data() + std::size_t(r) * lumaStride + x0,
                                std::size_t(width)),
                 1, r, 1);
        }
        const auto chromaBytes = std::size_t(chromaX1 - chromaX0);
        for (int r = 0; r < chromaRows; ++r) {
            const std::size_t f = std::size_t(r) * frame.chromaBytesPerRow + std::size_t(chromaX0);
            const std::size_t s = std::size_t(r) * chromaStride + std::size_t(chromaX0);
            note(differingBytes(frameCb + f, strip.cb.data() + s, chromaBytes), 2, r * 2, 2);
            note(differingBytes(frameCr + f, strip.cr.data() + s, chromaBytes), 2, r * 2, 2);
        }
        if (minX < maxX) {
            const int dx0 = x0 + (minX & ~1);
            const int dx1 = std::min(x1, x0 + maxX + (maxX & 1));
            const int r0 = minRow & ~1;
            const int r1 = std::min(height, maxRow + (maxRow & 1));
            libyuv::CopyPlane(strip.luma.data() + std::size_t(r0) * lumaStride + dx0,
                              int(lumaStride),
                              frameLuma + std::size_t(r0) * frame.bytesPerRow + dx0,
                              int(frame.bytesPerRow), dx1 - dx0, r1 - r0);
            const int cx0 = dx0 / 2;
            const int cw = (dx1 + 1) / 2 - cx0;
            const int ch = (r1 + 1) / 2 - r0 / 2;
            const std::size_t s = std::size_t(r0 / 2) * chromaStride + std::size_t(cx0);
            const std::size_t f = std::size_t(r0 / 2) * frame.chromaBytesPerRow + std::size_t(cx0);
            libyuv::CopyPlane(strip.cb.data() + s, int(chromaStride), frameCb + f,
                              int(frame.chromaBytesPerRow), cw, ch);
            libyuv::CopyPlane(strip.cr.data() + s, int(chromaStride), frameCr + f,
                              int(frame.chromaBytesPerRow), cw, ch);
            report({dx0, y0 + r0, dx1 - dx0, r1 - r0});
        }
    }

    // The padding repeats the last column and row.
    const int paddedWidth = roundUp16(frame.width);
    const int paddedHeight = roundUp16(frame.height);
    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    if (x1 == frame.width) {
        padRight(frame.data, frame.bytesPerRow, y0, y1, frame.width, paddedWidth);
        padRight(frame.cb, frame.chromaBytesPerRow, y0 / 2, (y1 + 1) / 2, chromaWidth,
                 paddedWidth / 2);
        padRight(frame.cr, frame.chromaBytesPerRow, y0 / 2, (y1 + 1) / 2, chromaWidth,
                 paddedWidth / 2);
    }
    if (y1 == frame.height) {
        const int end = x1 == frame.width ? paddedWidth : x1;
        padBottom(frame.data, frame.bytesPerRow, x0, end, frame.height, paddedHeight);
        padBottom(frame.cb, frame.chromaBytesPerRow, chromaX0, end / 2, chromaHeight,
                  paddedHeight / 2);
        padBottom(frame.cr, frame.chromaBytesPerRow, chromaX0, end / 2, chromaHeight,
                  paddedHeight / 2);
    }
}

}  // namespace deskling::platform::frames
