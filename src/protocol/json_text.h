#pragma once

// Reading untrusted JSON text whole: the rules every decoder of this program shares.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deskling::json_text {

// The reader takes a zero byte for the end of the text and ignores whatever follows it. A raw
// zero byte is never valid JSON, so a text that holds one is refused before it is read.
inline bool containsZeroByte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The text parsed as exactly one JSON value (with nothing but white space after it), or nothing.
// A number beyond the range of a double is still a JSON number: it reads as a double of
// infinity with its sign, which the reader alone would refuse. A text with a zero byte is
// refused.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace deskling::json_text
