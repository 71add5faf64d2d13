#pragma once

#include <filesystem>
#include <string>

#include "platform/keyring.h"

namespace deskling::platform::secret {

// Keyring items in one JSON file that only the user can read (0600, in a 0700
// folder), replaced atomically on every change. Used when no Secret Service
// answers. The file is read afresh by every operation; a file that cannot be
// parsed is moved aside, never overwritten.
class FileKeyring final : public Keyring {
public:
    static constexpr std::size_t maximumFileSize = 1 << 20;

    // $XDG_DATA_HOME/deskling-host/keyring.json
    static std::filesystem::path standardLocation();

    // `reason` says why this store is used instead of the Secret Service.
    FileKeyring(std::filesystem::path file, std::string reason);

    [[nodiscard]] std::string description() const override;
    KeyringLookup copyMatching(const std::string& service, const std::string& account) override;
    KeyringResult add(const std::string& service, const std::string& account,
                      const std::vector<std::uint8_t>& data) override;
    KeyringResult update(const std::string& service, const std::string& account,
                         const std::vector<std::uint8_t>& data) override;
    KeyringResult remove(const std::string& service, const std::string& account) override;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    struct Item;
    struct Contents;
    KeyringResult load(Contents& contents) const;
    KeyringResult store(const Contents& contents) const;

    std::filesystem::path file_;
    std::string reason_;
};

}  // namespace deskling::platform::secret
