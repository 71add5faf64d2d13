#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace deskling::platform::xdg {

// User defaults kept in one JSON object file, rewritten atomically on every change.
// A file that cannot be parsed is moved aside (never overwritten) and the store
// starts empty; a file that cannot be read at all is left alone and nothing is
// persisted during this run, so it is never replaced by a partial view.
class JsonUserDefaults final : public UserDefaults {
public:
    static constexpr std::size_t maximumFileSize = 1 << 20;

    // $XDG_CONFIG_HOME/deskling-host/user-defaults.json
    static std::filesystem::path standardLocation();

    explicit JsonUserDefaults(std::filesystem::path file);

    [[nodiscard]] std::optional<nlohmann::json> value(const std::string& key) const override;
    bool setValue(const std::string& key, nlohmann::json value) override;
    bool removeValue(const std::string& key) override;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    // What loading found wrong with the file, if anything (for the program's output).
    [[nodiscard]] const std::optional<std::string>& loadProblem() const { return loadProblem_; }

private:
    bool persist();

    std::filesystem::path file_;
    std::map<std::string, nlohmann::json> values_;
    bool persistent_ = true;
    std::optional<std::string> loadProblem_;
};

}  // namespace deskling::platform::xdg
