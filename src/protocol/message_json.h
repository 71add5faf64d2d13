#pragma once

// Strict field readers and the payload writer shared by the message codecs. Internal to the
// protocol library.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/bytes.h"

namespace deskling::message_json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The payload parsed as JSON (json_text::parse), when it is exactly one JSON object.
std::optional<Json> parseObject(std::span<const std::uint8_t> payload);

// The compact UTF-8 text of a message, or nothing when it holds invalid UTF-8.
std::optional<Bytes> dump(const OrderedJson& message);

// Exact-type conversions of one JSON value; nothing when the type or range does not fit.
std::optional<std::int64_t> asInteger(const Json& value);
std::optional<double> asDouble(const Json& value);
std::optional<bool> asBoolean(const Json& value);
std::optional<std::string> asString(const Json& value);

template <class T>
using Converter = std::optional<T> (*)(const Json&);

// A required key: fails when missing, null or not convertible.
template <class T>
bool readRequired(const Json& object, const char* key, Converter<T> convert, T& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return false;
    auto value = convert(*found);
    if (!value) return false;
    out = std::move(*value);
    return true;
}

// An optional key: missing or null gives an absent value; any other unconvertible value fails.
template <class T>
bool readOptional(const Json& object, const char* key, Converter<T> convert,
                  std::optional<T>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        out.reset();
        return true;
    }
    out = convert(*found);
    return out.has_value();
}

}  // namespace deskling::message_json
