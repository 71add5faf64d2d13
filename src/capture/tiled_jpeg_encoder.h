#pragma once

#include "capture/jpeg_file.h"
#include "platform/helper_thread.h"
#include "platform/screen_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace deskling {

// Baseline JPEG at quality 62 with 4:2:0 chroma from BGRA/BGRX pixels or
// full-range Y'CbCr 4:2:0 planes, with
// restart markers that cut every MCU row into tiles (10 MCUs, 160 x 16 pixels,
// when the width allows). Each tile is entropy-coded on its own, so the encoder keeps the coded
// bytes of every tile and re-encodes only the tiles whose pixels changed since the previous frame;
// the file is byte-identical to encoding the whole frame. Told where the frame changed, it converts
// and compares only the tiles those rectangles touch. Large changes are converted and coded in two
// halves at once, the second on a thread the encoder keeps for it, so that a whole new frame takes
// about half the time on two cores for the same work. One encoder lives as long as its capture;
// use it from one thread at a time.
class TiledJpegEncoder {
public:
    static constexpr int kQuality = 62;
    static constexpr int kRestartInterval = 10;  // MCUs per tile, at most

    TiledJpegEncoder();
    ~TiledJpegEncoder();

    TiledJpegEncoder(const TiledJpegEncoder&) = delete;
    TiledJpegEncoder& operator=(const TiledJpegEncoder&) = delete;

    // The JPEG file, or nothing when the input is unusable or encoding fails.
    // `damage`, when given, holds everything that may differ from the frame
    // encoded last (in frame pixels); without it any pixel may have changed.
    std::optional<std::vector<std::uint8_t>> encode(
        const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
        const std::vector<platform::DirtyRect>* damage = nullptr);

    // The same from a BGRA or `ycbcr420` pixel buffer. Planes are coded as
    // they are, with nothing converted or kept: `damage` must then hold every
    // pixel that differs from the frame encoded last, and only the tiles it
    // touches are coded again.
    std::optional<std::vector<std::uint8_t>> encode(
        const platform::PixelBuffer& frame,
        const std::vector<platform::DirtyRect>* damage = nullptr);

    // The same as a file of pieces shared with the encoder: the frame's unchanged rows of tiles
    // cost no copy. The encoder never changes a piece a file holds.
    std::optional<JpegFile> encodeFile(const std::uint8_t* pixels, int width, int height,
                                       std::size_t bytesPerRow,
                                       const std::vector<platform::DirtyRect>* damage = nullptr);
    std::optional<JpegFile> encodeFile(const platform::PixelBuffer& frame,
                                       const std::vector<platform::DirtyRect>* damage = nullptr);

    // How many tiles the last encode coded afresh, and how many the frame has.
    [[nodiscard]] std::size_t lastEncodedTiles() const { return lastEncodedTiles_; }
    [[nodiscard]] std::size_t tileCount() const { return segments_.size(); }

private:
    struct Codec;
    struct Planes;
    struct StackRows;

    void prepare(int width, int height, bool fromPlanes);
    std::optional<JpegFile> finishFrame(bool ok);
    std::size_t markDamage(const std::vector<platform::DirtyRect>& damage);
    bool encodeAll(const std::uint8_t* pixels, std::size_t bytesPerRow,
                   std::size_t wholeFrameLimit);
    bool encodeDamaged(const std::uint8_t* pixels, std::size_t bytesPerRow,
                       std::size_t wholeFrameLimit);
    bool fillRows(Planes& planes, const std::uint8_t* pixels, std::size_t bytesPerRow);
    bool encodeWhole(const Planes& planes);
    bool encodeRows(Codec& codec, const Planes& planes, int first, int end);
    bool encodeTiles(const Planes& planes, const std::vector<std::size_t>& tiles);
    bool encodeStack(Codec& codec, StackRows& rows, const Planes& planes, const std::size_t* tiles,
                     std::size_t count, int width, int height);
    bool storeSegments(const std::uint8_t* data, std::size_t start, std::size_t size,
                       const std::size_t* tiles, std::size_t count);
    platform::HelperThread& helper();
    [[nodiscard]] bool tileDiffers(const Planes& a, const Planes& b, std::size_t tile) const;
    void copyTile(const Planes& from, Planes& to, std::size_t tile) const;
    JpegFile assemble();

    std::unique_ptr<Codec> codec_;
    std::unique_ptr<Codec> helperCodec_;  // the second half's, used on the helper's thread
    std::unique_ptr<StackRows> stack_, helperStack_;
    std::unique_ptr<platform::HelperThread> helper_;  // made for the first large change
    std::unique_ptr<Planes> latest_;   // BGRA input: the frame encoded last, whole
    std::unique_ptr<Planes> scratch_;  // BGRA input: new pixels converted before comparing
    std::unique_ptr<Planes> view_;     // planar input: rows of the caller's planes
    bool havePrevious_ = false;
    bool fromPlanes_ = false;  // how the frame coded last came
    int width_ = 0;
    int height_ = 0;
    int tileMcus_ = 1;
    int tilesPerRow_ = 0;
    int tileRows_ = 0;
    JpegFile::Piece headerPiece_;  // everything before the entropy-coded data
    // Per row of tiles: its segments with their markers as one piece, and whether a tile in it
    // was coded since that piece was made.
    std::vector<JpegFile::Piece> rowPieces_;
    std::vector<std::uint8_t> rowStale_;
    std::vector<std::vector<std::uint8_t>>
        segments_;                       // entropy-coded bytes per tile, without markers
    std::vector<std::uint8_t> damaged_;  // per tile: touched by the damage
    std::vector<std::size_t> changed_;   // tiles that differ from the frame encoded last
    std::vector<std::size_t> allTiles_;  // 0, 1, ... for coding every tile
    std::size_t lastEncodedTiles_ = 0;
};

}  // namespace deskling
