#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace deskling::device {

// Writes frames into one folder as frame-000001.jpg, frame-000002.jpg, ...
class FrameStore {
public:
    explicit FrameStore(std::filesystem::path directory);

    // Creates the folder (and its parents) when missing; the reason when that fails.
    [[nodiscard]] std::optional<std::string> prepare() const;
    // Writes one frame whole; the path written, or nothing with `error` set.
    std::optional<std::filesystem::path> save(std::uint64_t index,
                                              std::span<const std::uint8_t> jpeg,
                                              std::string& error) const;

    [[nodiscard]] static std::string fileName(std::uint64_t index);

private:
    std::filesystem::path directory_;
};

}  // namespace deskling::device
