#include "frame_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace deskling::device {

FrameStore::FrameStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::optional<std::string> FrameStore::prepare() const {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return error.message();
    if (!std::filesystem::is_directory(directory_, error)) return "not a folder";
    return std::nullopt;
}

std::string FrameStore::fileName(std::uint64_t index) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.jpg", static_cast<unsigned long long>(index));
    return name;
}

std::optional<std::filesystem::path> FrameStore::save(std::uint64_t index,
                                                      std::span<const std::uint8_t> jpeg,
                                                      std::string& error) const {
    const auto path = directory_ / fileName(index);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbe"),
                                                         &std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file.get()) == jpeg.size();
    // fclose flushes: its failure is a lost write too.
    const int closed = std::fclose(file.release());
    if (!written || closed != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return path;
}

}  // namespace deskling::device
