#include "protocol/message_json.h"

#include <limits>
#include <string_view>

#include "protocol/json_text.h"

namespace deskling::message_json {

std::optional<Json> parseObject(std::span<const std::uint8_t> payload) {
    auto parsed = json_text::parse(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

std::optional<Bytes> dump(const OrderedJson& message) {
    try {
        const std::string text = message.dump();
        return Bytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> asInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> asDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    // A literal beyond the double range (1e400) reads as infinity and is kept: it is a JSON
    // number all the same, and what to do with it is the receiver's decision.
    return value.get<double>();
}

std::optional<bool> asBoolean(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<std::string> asString(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace deskling::message_json
