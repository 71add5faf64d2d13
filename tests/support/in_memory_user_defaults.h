#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace deskling::testing {

// User defaults in memory; `values` can be seeded and checked directly.
class InMemoryUserDefaults final : public platform::UserDefaults {
public:
    std::map<std::string, nlohmann::json> values;

    [[nodiscard]] std::optional<nlohmann::json> value(const std::string& key) const override {
        auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool setValue(const std::string& key, nlohmann::json value) override {
        values[key] = std::move(value);
        return true;
    }
    bool removeValue(const std::string& key) override {
        values.erase(key);
        return true;
    }
};

}  // namespace deskling::testing
