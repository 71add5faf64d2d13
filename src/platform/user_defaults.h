#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace deskling::platform {

// The user's preferences: named JSON values that keep their type, so a key that
// holds something other than what a caller expects can be told apart from it.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    [[nodiscard]] virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;

    // Stores the value and persists all values at once. The value is kept for this
    // run even when it cannot be persisted; the result says whether it was.
    virtual bool setValue(const std::string& key, nlohmann::json value) = 0;
    virtual bool removeValue(const std::string& key) = 0;

    // The value when it is present and a boolean.
    [[nodiscard]] std::optional<bool> boolValue(const std::string& key) const {
        auto found = value(key);
        if (found && found->is_boolean()) return found->get<bool>();
        return std::nullopt;
    }
};

// The preferences file of this user (see the backend for where it lives).
std::unique_ptr<UserDefaults> makeStandardUserDefaults();

}  // namespace deskling::platform
