#include "capture/jpeg_file.h"

namespace deskling {

JpegFile::JpegFile(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    for (const Piece& piece : pieces_) size_ += piece->size();
}

std::vector<std::uint8_t> JpegFile::bytes() const {
    std::vector<std::uint8_t> file;
    file.reserve(size_);
    for (const Piece& piece : pieces_) file.insert(file.end(), piece->begin(), piece->end());
    return file;
}

}  // namespace deskling
