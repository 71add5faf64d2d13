#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace deskling::platform::secret {

// The stores that can hold this program's keyring items.
enum class StoreKind { secretService, file };

// Which store holds the items, kept in a small file of its own beside the file keyring. It
// names the store only, never an item.
class StoreMarker {
public:
    explicit StoreMarker(std::filesystem::path file) : file_(std::move(file)) {}

    // $XDG_DATA_HOME/deskling-host/keyring-store
    static std::filesystem::path standardLocation();

    // Nothing when no store was remembered yet, or the file says something else.
    [[nodiscard]] std::optional<StoreKind> read() const;
    // The operating system's message when it could not be written.
    [[nodiscard]] std::optional<std::string> write(StoreKind kind) const;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace deskling::platform::secret
