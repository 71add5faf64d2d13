#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace deskling::testing {

// A throwaway user for a program under test: its own home, settings, data, cache and runtime
// folders (so each run has its own host ID, keyring file and lock), removed at the end. The
// session bus and the X display come from the environment.
class ThrowawayUser {
public:
    ThrowawayUser();
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    // The variables that point a program at those folders; a null value unsets one.
    [[nodiscard]] std::map<std::string, std::optional<std::string>> environment() const;

private:
    std::filesystem::path root_;
};

}  // namespace deskling::testing
