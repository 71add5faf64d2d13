#include "protocol/message_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace deskling::message_json {

std::optional<Json> parseObject(std::span<const std::uint8_t> payload) {
    // The reader takes a zero byte for the end of the text and ignores whatever follows it. A
    // raw zero byte is never valid JSON, so such a payload is not one object.
    if (std::find(payload.begin(), payload.end(), std::uint8_t{0}) != payload.end()) {
        return std::nullopt;
    }
    try {
        Json parsed = Json::parse(payload.begin(), payload.end(), nullptr, false);
        if (!parsed.is_object()) return std::nullopt;  // also covers a parse error (discarded)
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    const auto number = value.get<double>();
    // A literal beyond the double range (1e400) parses to infinity; it is no number we can use.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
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
