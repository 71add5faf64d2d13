#include "platform/x11/frame_scaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <vector>

namespace deskling::platform::x11 {

namespace {

// Destination pixels a filter tap away from the mapped change are scaled too.
constexpr int kFilterMargin = 2;

// Reductions of more than 1x and less than 2x in both directions, the usual
// case, go through the bilinear filter below, which gives exactly what
// libyuv's bilinear reduction gives (its box filter is that same filter for
// these ratios) with a faster column pass. Positions are 16.16 fixed point
// and start half a step in, as libyuv places them.
struct Steps {
    int dx = 0, dy = 0, x0 = 0, y0 = 0;
};

Steps stepsFor(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) {
    Steps s;
    s.dx = int((std::int64_t(sourceWidth) << 16) / destinationWidth);
    s.dy = int((std::int64_t(sourceHeight) << 16) / destinationHeight);
    s.x0 = (s.dx >> 1) - 32768;
    s.y0 = (s.dy >> 1) - 32768;
    return s;
}

bool fastPathFits(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) {
    if (sourceWidth >= 32768 || sourceHeight >= 32768 || destinationWidth < 1 ||
        destinationHeight < 1) {
        return false;
    }
    const Steps s = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
    return s.dx > 0x10000 && s.dx < 0x20000 && s.dy > 0x10000 && s.dy < 0x20000;
}

// One destination pixel from two neighbouring source pixels, 7-bit weights.
inline void blendColumn(std::uint8_t* out, const std::uint8_t* row, int x) {
    const std::uint8_t* a = row + std::size_t(x >> 16) * 4;
    const int f = (x >> 9) & 0x7f;
    for (int c = 0; c < 4; ++c) {
        out[c] = std::uint8_t((a[c] * (0x7f ^ f) + a[c + 4] * f) >> 7);
    }
}

void blendColumns(std::uint8_t* out, const std::uint8_t* row, int count, int x, int dx) {
    for (int i = 0; i < count; ++i, x += dx) {
        blendColumn(out + std::size_t(i) * 4, row, x);
    }
}

#if defined(__x86_64__)
// Eight destination pixels at a time. With a step under 2, eight pixels and
// their right neighbours lie within 16 source pixels of the first, so two
// loads and permutes fetch them. `row` needs 16 readable pixels past the
// last one used.
__attribute__((target("avx2"))) void blendColumnsAvx2(std::uint8_t* out, const std::uint8_t* row,
                                                      int count, int x, int dx) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i steps = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dx));
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i mask7f = _mm256_set1_epi32(0x7f);
    int i = 0;
    for (; i + 8 <= count; i += 8, x += 8 * dx) {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
        const int base = x >> 16;
        const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(xs, 16), _mm256_set1_epi32(base));
        const __m256i next = _mm256_add_epi32(index, one);
        const std::uint8_t* p = row + std::size_t(base) * 4;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i a = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, index),
                                             _mm256_permutevar8x32_epi32(high, index),
                                             _mm256_cmpgt_epi32(index, seven));
        const __m256i b = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, next),
                                             _mm256_permutevar8x32_epi32(high, next),
                                             _mm256_cmpgt_epi32(next, seven));
        // Per pixel the byte pair (127 - f, f), twice per 32 bits.
        const __m256i f = _mm256_and_si256(_mm256_srli_epi32(xs, 9), mask7f);
        const __m256i pair = _mm256_or_si256(_mm256_xor_si256(f, mask7f), _mm256_slli_epi32(f, 8));
        const __m256i weights = _mm256_or_si256(pair, _mm256_slli_epi32(pair, 16));
        const __m256i sumLow = _mm256_srli_epi16(
            _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), _mm256_unpacklo_epi32(weights, weights)),
            7);
        const __m256i sumHigh = _mm256_srli_epi16(
            _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), _mm256_unpackhi_epi32(weights, weights)),
            7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t(i) * 4),
                            _mm256_packus_epi16(sumLow, sumHigh));
    }
    blendColumns(out + std::size_t(i) * 4, row, count - i, x, dx);
}

bool haveAvx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}
#endif

// Destination rows [dy0, dy1) and columns [dx0, dx1) of the bilinear reduction.
void scaleBilinear(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                   int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                   int destinationWidth, int destinationHeight, int dx0, int dy0, int dx1,
                   int dy1) {
    const Steps s = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
    const int xFirst = int(s.x0 + std::int64_t(dx0) * s.dx);
    // Source columns the pass reads: from the first pixel to the right
    // neighbour of the last.
    const int left = xFirst >> 16;
    const int right = std::min(sourceWidth, int((xFirst + std::int64_t(dx1 - dx0 - 1) * s.dx) >> 16) + 2);
    const int columns = right - left;
    const int count = dx1 - dx0;
    const int x = xFirst - (left << 16);
    thread_local std::vector<std::uint8_t> row;
    row.resize(std::size_t(columns + 16) * 4);
    const int maxY = (sourceHeight - 1) << 16;
    for (int j = dy0; j < dy1; ++j) {
        const int y = int(std::min<std::int64_t>(s.y0 + std::int64_t(j) * s.dy, maxY));
        const int yi = y >> 16;
        const std::uint8_t* top = source + std::size_t(yi) * sourceBytesPerRow + std::size_t(left) * 4;
        const std::uint8_t* bottom = yi + 1 < sourceHeight ? top + sourceBytesPerRow : top;
        libyuv::InterpolatePlane(top, 0, bottom, 0, row.data(), 0, columns * 4, 1, (y >> 8) & 255);
        std::uint8_t* out = destination + std::size_t(j) * destinationBytesPerRow + std::size_t(dx0) * 4;
#if defined(__x86_64__)
        if (haveAvx2()) {
            blendColumnsAvx2(out, row.data(), count, x, s.dx);
            continue;
        }
#endif
        blendColumns(out, row.data(), count, x, s.dx);
    }
}

}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

void scaleFrame(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                int destinationWidth, int destinationHeight) {
    scaleRegion(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
                destinationBytesPerRow, destinationWidth, destinationHeight,
                {0, 0, sourceWidth, sourceHeight});
}

void scaleRegion(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                 int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                 int destinationWidth, int destinationHeight, const PixelRect& changed) {
    const int sx0 = std::clamp(changed.x, 0, sourceWidth);
    const int sy0 = std::clamp(changed.y, 0, sourceHeight);
    const int sx1 = std::clamp(changed.x + changed.width, 0, sourceWidth);
    const int sy1 = std::clamp(changed.y + changed.height, 0, sourceHeight);
    if (sx1 <= sx0 || sy1 <= sy0) {
        return;
    }
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        libyuv::ARGBCopy(
            source + std::size_t(sy0) * sourceBytesPerRow + std::size_t(sx0) * 4,
            int(sourceBytesPerRow),
            destination + std::size_t(sy0) * destinationBytesPerRow + std::size_t(sx0) * 4,
            int(destinationBytesPerRow), sx1 - sx0, sy1 - sy0);
        return;
    }
    const auto down = [](long long v, int to, int from) { return int(v * to / from); };
    const auto up = [](long long v, int to, int from) { return int((v * to + from - 1) / from); };
    const int dx0 = std::max(0, down(sx0, destinationWidth, sourceWidth) - kFilterMargin);
    const int dy0 = std::max(0, down(sy0, destinationHeight, sourceHeight) - kFilterMargin);
    const int dx1 =
        std::min(destinationWidth, up(sx1, destinationWidth, sourceWidth) + kFilterMargin);
    const int dy1 =
        std::min(destinationHeight, up(sy1, destinationHeight, sourceHeight) + kFilterMargin);
    if (fastPathFits(sourceWidth, sourceHeight, destinationWidth, destinationHeight)) {
        scaleBilinear(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
                      destinationBytesPerRow, destinationWidth, destinationHeight, dx0, dy0, dx1,
                      dy1);
        return;
    }
    libyuv::ARGBScaleClip(source, int(sourceBytesPerRow), sourceWidth, sourceHeight, destination,
                          int(destinationBytesPerRow), destinationWidth, destinationHeight, dx0,
                          dy0, dx1 - dx0, dy1 - dy0, libyuv::kFilterBox);
}

}  // namespace deskling::platform::x11
