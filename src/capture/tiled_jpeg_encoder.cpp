#include "capture/tiled_jpeg_encoder.h"

#include "platform/helper_thread.h"

#include <libyuv/convert_from_argb.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace deskling {

namespace {

constexpr int kMcuSize = 16;  // 4:2:0: an MCU is 16 x 16 luma pixels
// Above this share of changed tiles one pass over the whole frame is cheaper.
constexpr double kWholeFrameShare = 0.5;
// From this many tiles on, the coding is split between two threads; below it the hand-over
// costs more than it saves.
constexpr std::size_t kParallelTiles = 48;
// From this many rows on, a whole frame's conversion is split the same way.
constexpr int kParallelRows = 256;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}  // warnings are not shown

// Where the entropy-coded data starts: just after the start-of-scan segment.
std::size_t entropyStart(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 2;  // after SOI
    while (i + 4 <= size && data[i] == 0xff) {
        const std::uint8_t marker = data[i + 1];
        const std::size_t length = (std::size_t(data[i + 2]) << 8) | data[i + 3];
        i += 2 + length;
        if (marker == 0xda) {
            return i;
        }
    }
    return 0;
}

}  // namespace

// The libjpeg compressor, made once and reused for every frame and tile.
struct TiledJpegEncoder::Codec {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    unsigned char* buffer = nullptr;  // jpeg_mem_dest output, reused while big enough
    unsigned long capacity = 0;
    std::vector<std::uint8_t> row;  // the MCU row being coded

    Codec() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onError;
        errors.base.emit_message = onMessage;
        jpeg_create_compress(&cinfo);
    }
    ~Codec() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }

    // Room for any frame of this size, so that no encode has to grow it.
    void reserve(std::size_t bytes) {
        if (bytes > capacity) {
            std::free(buffer);
            buffer = static_cast<unsigned char*>(std::malloc(bytes));
            capacity = buffer != nullptr ? bytes : 0;
        }
    }

    // Compresses raw 4:2:0 planes. `rows` holds the row pointers of every
    // MCU row: 16 luma rows, then 8 rows of each chroma plane, each readable
    // to a whole MCU's width. On success the file is in [buffer, buffer + size).
    bool compress(int width, int height, int restartInterval, JSAMPARRAY luma, JSAMPARRAY cb,
                  JSAMPARRAY cr, unsigned long& size) {
        if (setjmp(errors.jump) != 0) {
            jpeg_abort_compress(&cinfo);
            return false;
        }
        unsigned char* out = buffer;
        size = capacity;
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, kQuality, TRUE);
        cinfo.raw_data_in = TRUE;
        // The accurate DCT: with AVX2 it is a little faster than the fast one, which has
        // only SSE2 code, and it loses nothing.
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.optimize_coding = FALSE;  // standard tables: every tile codes the same way
        cinfo.restart_interval = unsigned(restartInterval);
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
        // Each MCU row is copied into a small buffer before it is coded. libjpeg reads the
        // planes 8 bytes from each of 16 rows at a time, rows a frame's width apart, a pattern
        // the hardware does not fetch ahead for; copying streams the rows in, and the coder
        // then reads from the cache: a tenth less time for the same bytes.
        const auto lumaBytes = std::size_t((width + kMcuSize - 1) / kMcuSize * kMcuSize);
        const std::size_t chromaBytes = lumaBytes / 2;
        row.resize(lumaBytes * kMcuSize + chromaBytes * kMcuSize);
        JSAMPROW rowLuma[kMcuSize], rowCb[kMcuSize / 2], rowCr[kMcuSize / 2];
        for (int y = 0; y < kMcuSize; ++y) rowLuma[y] = row.data() + std::size_t(y) * lumaBytes;
        for (int y = 0; y < kMcuSize / 2; ++y) {
            rowCb[y] = row.data() + lumaBytes * kMcuSize + std::size_t(y) * chromaBytes;
            rowCr[y] = rowCb[y] + chromaBytes * (kMcuSize / 2);
        }
        jpeg_start_compress(&cinfo, TRUE);
        for (int mcuRow = 0; cinfo.next_scanline < cinfo.image_height; ++mcuRow) {
            for (int y = 0; y < kMcuSize; ++y) {
                std::memcpy(rowLuma[y], luma[mcuRow * kMcuSize + y], lumaBytes);
            }
            for (int y = 0; y < kMcuSize / 2; ++y) {
                std::memcpy(rowCb[y], cb[mcuRow * (kMcuSize / 2) + y], chromaBytes);
                std::memcpy(rowCr[y], cr[mcuRow * (kMcuSize / 2) + y], chromaBytes);
            }
            JSAMPARRAY image[3] = {rowLuma, rowCb, rowCr};
            jpeg_write_raw_data(&cinfo, image, kMcuSize);
        }
        jpeg_finish_compress(&cinfo);
        if (out != buffer) {  // it outgrew the buffer and made a larger one: keep that
            std::free(buffer);
            buffer = out;
            capacity = size;
        }
        return true;
    }
};

// Full-range 4:2:0 planes padded to whole MCUs by repeating the edge pixels,
// with row pointers for libjpeg.
struct TiledJpegEncoder::Planes {
    int width = 0;
    int height = 0;
    int lumaStride = 0;  // padded width
    int lumaRows = 0;    // padded height
    std::vector<std::uint8_t> memory;
    std::vector<JSAMPROW> luma, cb, cr;

    void resize(int w, int h) {
        width = w;
        height = h;
        lumaStride = (w + kMcuSize - 1) / kMcuSize * kMcuSize;
        lumaRows = (h + kMcuSize - 1) / kMcuSize * kMcuSize;
        const std::size_t lumaSize = std::size_t(lumaStride) * lumaRows;
        memory.assign(lumaSize + lumaSize / 2, 0);
        luma.resize(std::size_t(lumaRows));
        cb.resize(std::size_t(lumaRows / 2));
        cr.resize(std::size_t(lumaRows / 2));
        for (int y = 0; y < lumaRows; ++y) {
            luma[std::size_t(y)] = memory.data() + std::size_t(y) * lumaStride;
        }
        std::uint8_t* cbStart = memory.data() + lumaSize;
        std::uint8_t* crStart = cbStart + lumaSize / 4;
        for (int y = 0; y < lumaRows / 2; ++y) {
            cb[std::size_t(y)] = cbStart + std::size_t(y) * (lumaStride / 2);
            cr[std::size_t(y)] = crStart + std::size_t(y) * (lumaStride / 2);
        }
    }

    // Rows of planes kept elsewhere, already padded to whole MCUs.
    void view(const platform::PixelBuffer& frame) {
        width = frame.width;
        height = frame.height;
        lumaStride = (width + kMcuSize - 1) / kMcuSize * kMcuSize;
        lumaRows = (height + kMcuSize - 1) / kMcuSize * kMcuSize;
        luma.resize(std::size_t(lumaRows));
        cb.resize(std::size_t(lumaRows / 2));
        cr.resize(std::size_t(lumaRows / 2));
        for (int y = 0; y < lumaRows; ++y) {
            luma[std::size_t(y)] = frame.data + std::size_t(y) * frame.bytesPerRow;
        }
        for (int y = 0; y < lumaRows / 2; ++y) {
            cb[std::size_t(y)] = frame.cb + std::size_t(y) * frame.chromaBytesPerRow;
            cr[std::size_t(y)] = frame.cr + std::size_t(y) * frame.chromaBytesPerRow;
        }
    }

    // Converts pixels [x0, x1) x [y0, y1), x0 and y0 even, and the padding
    // beyond where the area reaches the right or bottom edge.
    bool fill(const std::uint8_t* pixels, std::size_t bytesPerRow, int x0, int x1, int y0, int y1) {
        if (libyuv::ARGBToJ420(pixels + std::size_t(y0) * bytesPerRow + std::size_t(x0) * 4,
                               int(bytesPerRow), luma[std::size_t(y0)] + x0, lumaStride,
                               cb[std::size_t(y0 / 2)] + x0 / 2, lumaStride / 2,
                               cr[std::size_t(y0 / 2)] + x0 / 2, lumaStride / 2, x1 - x0,
                               y1 - y0) != 0) {
            return false;
        }
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        const int cy0 = y0 / 2;
        const int cy1 = (y1 + 1) / 2;
        if (x1 == width) {
            padRight(luma, y0, y1, width, lumaStride);
            padRight(cb, cy0, cy1, chromaWidth, lumaStride / 2);
            padRight(cr, cy0, cy1, chromaWidth, lumaStride / 2);
        }
        if (y1 == height) {
            const int end = x1 == width ? lumaStride : x1;
            padBottom(luma, x0, end, height, lumaRows);
            padBottom(cb, x0 / 2, end / 2, chromaHeight, lumaRows / 2);
            padBottom(cr, x0 / 2, end / 2, chromaHeight, lumaRows / 2);
        }
        return true;
    }

    static void padRight(const std::vector<JSAMPROW>& rows, int y0, int y1, int w, int paddedW) {
        for (int y = y0; y < y1; ++y) {
            std::memset(rows[std::size_t(y)] + w, rows[std::size_t(y)][w - 1],
                        std::size_t(paddedW - w));
        }
    }

    static void padBottom(const std::vector<JSAMPROW>& rows, int x0, int x1, int h, int paddedH) {
        for (int y = h; y < paddedH; ++y) {
            std::memcpy(rows[std::size_t(y)] + x0, rows[std::size_t(h - 1)] + x0,
                        std::size_t(x1 - x0));
        }
    }
};

// Row pointers of tiles stacked into one image, for one compressor.
struct TiledJpegEncoder::StackRows {
    std::vector<std::uint8_t*> luma, cb, cr;
};

TiledJpegEncoder::TiledJpegEncoder()
    : codec_(std::make_unique<Codec>()),
      helperCodec_(std::make_unique<Codec>()),
      stack_(std::make_unique<StackRows>()),
      helperStack_(std::make_unique<StackRows>()),
      latest_(std::make_unique<Planes>()),
      scratch_(std::make_unique<Planes>()),
      view_(std::make_unique<Planes>()) {}

TiledJpegEncoder::~TiledJpegEncoder() = default;

platform::HelperThread& TiledJpegEncoder::helper() {
    if (!helper_) helper_ = std::make_unique<platform::HelperThread>();
    return *helper_;
}

namespace {

bool usableSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= 65500 && height <= 65500;
}

int paddedToMcu(int size) { return (size + kMcuSize - 1) / kMcuSize * kMcuSize; }

}  // namespace

void TiledJpegEncoder::prepare(int width, int height, bool fromPlanes) {
    if (fromPlanes != fromPlanes_) {
        fromPlanes_ = fromPlanes;
        havePrevious_ = false;  // the other path keeps no picture of the frame coded last
    }
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    havePrevious_ = false;
    // Restart intervals run on across MCU rows, so a tile must divide the row.
    const int mcusPerRow = (width + kMcuSize - 1) / kMcuSize;
    tileMcus_ = 1;
    for (int d = std::min(kRestartInterval, mcusPerRow); d >= 1; --d) {
        if (mcusPerRow % d == 0) {
            tileMcus_ = d;
            break;
        }
    }
    if (tileMcus_ < kRestartInterval / 3) {
        tileMcus_ = mcusPerRow;  // no handy divisor: one tile per MCU row
    }
    tilesPerRow_ = mcusPerRow / tileMcus_;
    tileRows_ = (height + kMcuSize - 1) / kMcuSize;
    segments_.assign(std::size_t(tilesPerRow_) * tileRows_, {});
    rowPieces_.assign(std::size_t(tileRows_), nullptr);
    rowStale_.assign(std::size_t(tileRows_), 1);
    damaged_.assign(segments_.size(), 0);
    allTiles_.resize(segments_.size());
    for (std::size_t tile = 0; tile < allTiles_.size(); ++tile) allTiles_[tile] = tile;
    headerPiece_.reset();  // the next whole frame writes the header for this size
    const std::size_t room =
        std::size_t(paddedToMcu(width)) * std::size_t(paddedToMcu(height)) * 2 + 65536;
    codec_->reserve(room);
    helperCodec_->reserve(room / 2 + 65536);
}

std::optional<std::vector<std::uint8_t>> TiledJpegEncoder::encode(
    const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
    const std::vector<platform::DirtyRect>* damage) {
    auto file = encodeFile(pixels, width, height, bytesPerRow, damage);
    return file ? std::optional(file->bytes()) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> TiledJpegEncoder::encode(
    const platform::PixelBuffer& frame, const std::vector<platform::DirtyRect>* damage) {
    auto file = encodeFile(frame, damage);
    return file ? std::optional(file->bytes()) : std::nullopt;
}

std::optional<JpegFile> TiledJpegEncoder::encodeFile(
    const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
    const std::vector<platform::DirtyRect>* damage) {
    if (pixels == nullptr || !usableSize(width, height) || bytesPerRow < std::size_t(width) * 4 ||
        bytesPerRow > (std::size_t(1) << 30)) {
        return std::nullopt;
    }
    prepare(width, height, false);
    if (latest_->width != width || latest_->height != height) {
        latest_->resize(width, height);
        scratch_->resize(width, height);
    }
    const auto wholeFrameLimit = std::size_t(kWholeFrameShare * double(segments_.size()));
    bool ok = true;
    if (havePrevious_ && damage != nullptr && markDamage(*damage) <= wholeFrameLimit) {
        ok = encodeDamaged(pixels, bytesPerRow, wholeFrameLimit);
    } else {
        ok = encodeAll(pixels, bytesPerRow, wholeFrameLimit);
    }
    return finishFrame(ok);
}

std::optional<JpegFile> TiledJpegEncoder::encodeFile(
    const platform::PixelBuffer& frame, const std::vector<platform::DirtyRect>* damage) {
    if (frame.format == platform::PixelFormat::bgra) {
        return encodeFile(frame.data, frame.width, frame.height, frame.bytesPerRow, damage);
    }
    if (frame.format != platform::PixelFormat::ycbcr420 || frame.data == nullptr ||
        frame.cb == nullptr || frame.cr == nullptr || !usableSize(frame.width, frame.height) ||
        frame.bytesPerRow < std::size_t(paddedToMcu(frame.width)) ||
        frame.chromaBytesPerRow < std::size_t(paddedToMcu(frame.width)) / 2 ||
        frame.bytesPerRow > (std::size_t(1) << 30)) {
        return std::nullopt;
    }
    prepare(frame.width, frame.height, true);
    Planes& planes = *view_;
    planes.view(frame);
    // The planes are as complete as the damage says: code the tiles it touches.
    const auto wholeFrameLimit = std::size_t(kWholeFrameShare * double(segments_.size()));
    bool ok = true;
    if (havePrevious_ && damage != nullptr && markDamage(*damage) <= wholeFrameLimit) {
        changed_.clear();
        for (std::size_t tile = 0; tile < damaged_.size(); ++tile) {
            if (damaged_[tile] != 0) changed_.push_back(tile);
        }
        ok = encodeTiles(planes, changed_);
        lastEncodedTiles_ = changed_.size();
    } else {
        ok = encodeWhole(planes);
        lastEncodedTiles_ = segments_.size();
    }
    return finishFrame(ok);
}

std::optional<JpegFile> TiledJpegEncoder::finishFrame(bool ok) {
    if (!ok) {
        havePrevious_ = false;  // the cache may be half updated: start over next time
        return std::nullopt;
    }
    havePrevious_ = true;
    return assemble();
}

std::size_t TiledJpegEncoder::markDamage(const std::vector<platform::DirtyRect>& damage) {
    std::fill(damaged_.begin(), damaged_.end(), std::uint8_t(0));
    const long long tileWidth = tileMcus_ * kMcuSize;
    std::size_t count = 0;
    for (const platform::DirtyRect& rect : damage) {
        const long long x0 = std::max<long long>(rect.x, 0);
        const long long y0 = std::max<long long>(rect.y, 0);
        const long long x1 =
            std::min<long long>(rect.x + static_cast<long long>(rect.width), width_);
        const long long y1 =
            std::min<long long>(rect.y + static_cast<long long>(rect.height), height_);
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        for (long long row = y0 / kMcuSize; row <= (y1 - 1) / kMcuSize; ++row) {
            for (long long column = x0 / tileWidth; column <= (x1 - 1) / tileWidth; ++column) {
                std::uint8_t& mark = damaged_[std::size_t(row * tilesPerRow_ + column)];
                count += mark == 0 ? 1 : 0;
                mark = 1;
            }
        }
    }
    return count;
}

bool TiledJpegEncoder::encodeAll(const std::uint8_t* pixels, std::size_t bytesPerRow,
                                 std::size_t wholeFrameLimit) {
    Planes& next = *scratch_;
    if (!fillRows(next, pixels, bytesPerRow)) {
        return false;
    }
    std::vector<std::size_t>& changed = changed_;
    changed.clear();
    bool whole = !havePrevious_;
    for (std::size_t tile = 0; !whole && tile < segments_.size(); ++tile) {
        if (tileDiffers(next, *latest_, tile)) {
            changed.push_back(tile);
            whole = changed.size() > wholeFrameLimit;  // no need to look further
        }
    }
    bool ok = true;
    if (whole) {
        ok = encodeWhole(next);
        lastEncodedTiles_ = segments_.size();
    } else {
        ok = encodeTiles(next, changed);
        lastEncodedTiles_ = changed.size();
    }
    std::swap(latest_, scratch_);
    return ok;
}

bool TiledJpegEncoder::encodeDamaged(const std::uint8_t* pixels, std::size_t bytesPerRow,
                                     std::size_t wholeFrameLimit) {
    // Each run of damaged tiles in an MCU row is converted in one go into the
    // scratch planes; tiles that really differ are copied into the latest frame.
    Planes& next = *scratch_;
    Planes& latest = *latest_;
    const int tileWidth = tileMcus_ * kMcuSize;
    changed_.clear();
    for (int row = 0; row < tileRows_; ++row) {
        const std::size_t first = std::size_t(row) * std::size_t(tilesPerRow_);
        for (int column = 0; column < tilesPerRow_;) {
            if (damaged_[first + std::size_t(column)] == 0) {
                ++column;
                continue;
            }
            int end = column + 1;
            while (end < tilesPerRow_ && damaged_[first + std::size_t(end)] != 0) {
                ++end;
            }
            const int y0 = row * kMcuSize;
            if (!next.fill(pixels, bytesPerRow, column * tileWidth,
                           std::min(end * tileWidth, next.width), y0,
                           std::min(y0 + kMcuSize, next.height))) {
                return false;
            }
            for (; column < end; ++column) {
                const std::size_t tile = first + std::size_t(column);
                if (tileDiffers(next, latest, tile)) {
                    copyTile(next, latest, tile);
                    changed_.push_back(tile);
                }
            }
        }
    }
    if (changed_.size() > wholeFrameLimit) {
        lastEncodedTiles_ = segments_.size();
        return encodeWhole(latest);
    }
    lastEncodedTiles_ = changed_.size();
    return encodeTiles(latest, changed_);
}

bool TiledJpegEncoder::fillRows(Planes& planes, const std::uint8_t* pixels,
                                std::size_t bytesPerRow) {
    if (planes.height < kParallelRows) {
        return planes.fill(pixels, bytesPerRow, 0, planes.width, 0, planes.height);
    }
    // The top half on the helper, the bottom half here; the halves meet on an MCU row.
    const int split = planes.height / 2 / kMcuSize * kMcuSize;
    platform::HelperThread& other = helper();
    other.start([&planes, pixels, bytesPerRow, split] {
        return planes.fill(pixels, bytesPerRow, 0, planes.width, 0, split);
    });
    const bool bottom = planes.fill(pixels, bytesPerRow, 0, planes.width, split, planes.height);
    return other.finish() && bottom;
}

bool TiledJpegEncoder::tileDiffers(const Planes& a, const Planes& b, std::size_t tile) const {
    const int row = int(tile) / tilesPerRow_;
    const int column = int(tile) % tilesPerRow_;
    const int x = column * tileMcus_ * kMcuSize;
    const std::size_t lumaBytes = std::size_t(tileMcus_ * kMcuSize);
    for (int y = row * kMcuSize; y < (row + 1) * kMcuSize; ++y) {
        if (std::memcmp(a.luma[std::size_t(y)] + x, b.luma[std::size_t(y)] + x, lumaBytes) != 0) {
            return true;
        }
    }
    for (int y = row * kMcuSize / 2; y < (row + 1) * kMcuSize / 2; ++y) {
        if (std::memcmp(a.cb[std::size_t(y)] + x / 2, b.cb[std::size_t(y)] + x / 2,
                        lumaBytes / 2) != 0 ||
            std::memcmp(a.cr[std::size_t(y)] + x / 2, b.cr[std::size_t(y)] + x / 2,
                        lumaBytes / 2) != 0) {
            return true;
        }
    }
    return false;
}

void TiledJpegEncoder::copyTile(const Planes& from, Planes& to, std::size_t tile) const {
    const int row = int(tile) / tilesPerRow_;
    const int column = int(tile) % tilesPerRow_;
    const int x = column * tileMcus_ * kMcuSize;
    const std::size_t lumaBytes = std::size_t(tileMcus_ * kMcuSize);
    for (int y = row * kMcuSize; y < (row + 1) * kMcuSize; ++y) {
        std::memcpy(to.luma[std::size_t(y)] + x, from.luma[std::size_t(y)] + x, lumaBytes);
    }
    for (int y = row * kMcuSize / 2; y < (row + 1) * kMcuSize / 2; ++y) {
        std::memcpy(to.cb[std::size_t(y)] + x / 2, from.cb[std::size_t(y)] + x / 2, lumaBytes / 2);
        std::memcpy(to.cr[std::size_t(y)] + x / 2, from.cr[std::size_t(y)] + x / 2, lumaBytes / 2);
    }
}

bool TiledJpegEncoder::encodeWhole(const Planes& planes) {
    std::fill(rowStale_.begin(), rowStale_.end(), std::uint8_t(1));
    if (headerPiece_ && allTiles_.size() >= kParallelTiles && tileRows_ >= 2) {
        // The header is known: the top rows on the helper and the rest here, each half
        // coded as one image of its own, whose restart intervals are the frame's tiles.
        const int split = tileRows_ / 2;
        platform::HelperThread& other = helper();
        other.start([this, &planes, split] { return encodeRows(*helperCodec_, planes, 0, split); });
        const bool bottom = encodeRows(*codec_, planes, split, tileRows_);
        return other.finish() && bottom;
    }
    unsigned long size = 0;
    if (!codec_->compress(planes.width, planes.height, tileMcus_,
                          const_cast<JSAMPARRAY>(planes.luma.data()),
                          const_cast<JSAMPARRAY>(planes.cb.data()),
                          const_cast<JSAMPARRAY>(planes.cr.data()), size)) {
        return false;
    }
    const std::uint8_t* data = codec_->buffer;
    const std::size_t start = entropyStart(data, size);
    if (start == 0) {
        return false;
    }
    if (!headerPiece_ || !std::equal(data, data + start, headerPiece_->begin(), headerPiece_->end())) {
        headerPiece_ = std::make_shared<const std::vector<std::uint8_t>>(data, data + start);
    }
    return storeSegments(data, start, size, nullptr, segments_.size());
}

bool TiledJpegEncoder::encodeRows(Codec& codec, const Planes& planes, int first, int end) {
    const int height = std::min(planes.height, end * kMcuSize) - first * kMcuSize;
    unsigned long size = 0;
    if (!codec.compress(planes.width, height, tileMcus_,
                        const_cast<JSAMPARRAY>(planes.luma.data()) + first * kMcuSize,
                        const_cast<JSAMPARRAY>(planes.cb.data()) + first * (kMcuSize / 2),
                        const_cast<JSAMPARRAY>(planes.cr.data()) + first * (kMcuSize / 2), size)) {
        return false;
    }
    const std::size_t start = entropyStart(codec.buffer, size);
    const auto tiles = std::size_t(tilesPerRow_);
    return start != 0 && storeSegments(codec.buffer, start, size,
                                       allTiles_.data() + std::size_t(first) * tiles,
                                       std::size_t(end - first) * tiles);
}

bool TiledJpegEncoder::storeSegments(const std::uint8_t* data, std::size_t start, std::size_t size,
                                     const std::size_t* tiles, std::size_t count) {
    // Cut the entropy-coded data at its restart markers; stuffed 0xFF 0x00 pairs are data.
    // Only the segments of `tiles` are written, so two halves may store at once.
    std::size_t index = 0;
    std::size_t begin = start;
    for (std::size_t i = start; i + 1 < size; ++i) {
        const void* next = std::memchr(data + i, 0xff, size - 1 - i);
        if (next == nullptr) {
            break;
        }
        i = std::size_t(static_cast<const std::uint8_t*>(next) - data);
        if (data[i + 1] == 0x00) {
            continue;
        }
        const std::uint8_t marker = data[i + 1];
        if (((marker < 0xd0 || marker > 0xd7) && marker != 0xd9) || index >= count) {
            return false;
        }
        const std::size_t tile = tiles != nullptr ? tiles[index] : index;
        ++index;
        segments_[tile].assign(data + begin, data + i);
        if (marker == 0xd9) {
            break;
        }
        begin = ++i + 1;
    }
    return index == count;
}

bool TiledJpegEncoder::encodeTiles(const Planes& planes, const std::vector<std::size_t>& tiles) {
    // Tiles of one size stack into one image of one tile per MCU row, coded in
    // one pass: each row is a restart interval of its own, so it codes as in
    // the whole frame. Where the picture's edge leaves no more than half of the
    // last MCU, libjpeg makes up the blocks past it, and only an image of the
    // same size makes them the same way: the last column and a short last MCU
    // row then keep their own sizes. Past half, every block is read from the
    // padded planes, as in a full tile.
    for (std::size_t tile : tiles) rowStale_[tile / std::size_t(tilesPerRow_)] = 1;
    const int tileWidth = tileMcus_ * kMcuSize;
    const int lastWidth = planes.width - (tilesPerRow_ - 1) * tileWidth;
    const int lastHeight = planes.height - (tileRows_ - 1) * kMcuSize;
    const auto madeUpBlocks = [](int size) {
        const int rest = size % kMcuSize;
        return rest != 0 && rest <= kMcuSize / 2;
    };
    std::vector<std::size_t> stacks[4];  // by last column, last row
    for (std::size_t tile : tiles) {
        const bool lastColumn =
            int(tile) % tilesPerRow_ == tilesPerRow_ - 1 && madeUpBlocks(lastWidth);
        const bool lastRow = int(tile) / tilesPerRow_ == tileRows_ - 1 && madeUpBlocks(lastHeight);
        stacks[(lastColumn ? 1 : 0) + (lastRow ? 2 : 0)].push_back(tile);
    }
    // A large first stack: its first half on the helper while the rest is coded here.
    std::vector<std::size_t>& main = stacks[0];
    std::size_t shared = 0;
    platform::HelperThread* other = nullptr;
    if (main.size() >= kParallelTiles) {
        shared = main.size() / 2;
        other = &helper();
        other->start([this, &planes, &main, shared, tileWidth] {
            return encodeStack(*helperCodec_, *helperStack_, planes, main.data(), shared, tileWidth,
                               kMcuSize);
        });
    }
    bool ok = true;
    for (int kind = 0; kind < 4 && ok; ++kind) {
        const int width = (kind & 1) != 0 ? lastWidth : tileWidth;
        const std::vector<std::size_t>& stack = stacks[kind];
        const std::size_t from = kind == 0 ? shared : 0;
        if (kind < 2) {
            ok = stack.size() == from || encodeStack(*codec_, *stack_, planes, stack.data() + from,
                                                     stack.size() - from, width, kMcuSize);
            continue;
        }
        for (std::size_t i = 0; ok && i < stack.size(); ++i) {  // shorter: one by one
            ok = encodeStack(*codec_, *stack_, planes, &stack[i], 1, width, lastHeight);
        }
    }
    if (other != nullptr) ok = other->finish() && ok;  // always waited for: it uses `stacks`
    return ok;
}

bool TiledJpegEncoder::encodeStack(Codec& codec, StackRows& rows, const Planes& planes,
                                   const std::size_t* tiles, std::size_t count, int width,
                                   int height) {
    // Row pointers into the frame's planes, tile after tile.
    rows.luma.clear();
    rows.cb.clear();
    rows.cr.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t tile = tiles[i];
        const int row = int(tile) / tilesPerRow_;
        const int x = int(tile) % tilesPerRow_ * tileMcus_ * kMcuSize;
        for (int y = 0; y < kMcuSize; ++y) {
            rows.luma.push_back(planes.luma[std::size_t(row * kMcuSize + y)] + x);
        }
        for (int y = 0; y < kMcuSize / 2; ++y) {
            rows.cb.push_back(planes.cb[std::size_t(row * kMcuSize / 2 + y)] + x / 2);
            rows.cr.push_back(planes.cr[std::size_t(row * kMcuSize / 2 + y)] + x / 2);
        }
    }
    const int stackHeight = int(count - 1) * kMcuSize + height;
    unsigned long size = 0;
    if (!codec.compress(width, stackHeight, tileMcus_, rows.luma.data(), rows.cb.data(),
                        rows.cr.data(), size)) {
        return false;
    }
    const std::size_t start = entropyStart(codec.buffer, size);
    return start != 0 && storeSegments(codec.buffer, start, size, tiles, count);
}

JpegFile TiledJpegEncoder::assemble() {
    // Rows whose tiles were coded again are joined into new pieces; files made earlier keep the
    // old ones. (Never rewritten in place: the thread sending an older file may still read it,
    // and a piece's use count alone would not order that read before the rewrite.)
    const auto tiles = std::size_t(tilesPerRow_);
    std::vector<JpegFile::Piece> pieces;
    pieces.reserve(rowPieces_.size() + 1);
    pieces.push_back(headerPiece_);
    for (std::size_t row = 0; row < rowPieces_.size(); ++row) {
        auto& piece = rowPieces_[row];
        if (rowStale_[row] != 0 || !piece) {
            std::size_t size = 2 * tiles;
            for (std::size_t i = row * tiles; i < (row + 1) * tiles; ++i) size += segments_[i].size();
            auto fresh = std::make_shared<std::vector<std::uint8_t>>();
            std::vector<std::uint8_t>& bytes = *fresh;
            bytes.reserve(size);
            for (std::size_t i = row * tiles; i < (row + 1) * tiles; ++i) {
                bytes.insert(bytes.end(), segments_[i].begin(), segments_[i].end());
                // A restart marker after every tile but the last; the file ends after that.
                const bool last = i + 1 == segments_.size();
                bytes.push_back(0xff);
                bytes.push_back(last ? std::uint8_t(0xd9) : std::uint8_t(0xd0 + i % 8));
            }
            piece = std::move(fresh);
            rowStale_[row] = 0;
        }
        pieces.push_back(piece);
    }
    return JpegFile(std::move(pieces));
}

}  // namespace deskling
