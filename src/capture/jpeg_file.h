#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace deskling {

// A JPEG file held as the pieces it is made of, in order: the encoder's header and one piece
// per row of tiles (the last one ends with the end-of-image marker). The encoder shares the
// pieces with the files it made and never changes a piece once made, so a row that
// did not change between two frames is the same piece in both, costs no copy, and goes to the
// connection as it is.
class JpegFile {
public:
    using Piece = std::shared_ptr<const std::vector<std::uint8_t>>;

    JpegFile() = default;
    explicit JpegFile(std::vector<Piece> pieces);

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const std::vector<Piece>& pieces() const { return pieces_; }
    // The file in one buffer.
    [[nodiscard]] std::vector<std::uint8_t> bytes() const;

private:
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

}  // namespace deskling
