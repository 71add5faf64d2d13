#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace deskling::platform::xdg {

// The value of an Exec key that runs `program` with no arguments: the path quoted
// when it holds a reserved character ('"', '`', '$' and '\' escaped inside the
// quotes), '%' doubled, then escaped as a string value ('\' doubled, line breaks
// and tabs as escape sequences). Nothing when the path is not valid UTF-8 or holds
// a control character that a desktop entry cannot carry.
std::optional<std::string> execValueFor(std::string_view program);

// The program an Exec value runs (its first argument, unescaped and unquoted).
// Nothing when the value is malformed.
std::optional<std::string> programOfExecValue(std::string_view value);

// The keys of the [Desktop Entry] group, raw (string escapes not yet undone); a
// repeated key keeps its last value.
std::map<std::string, std::string> desktopEntryKeys(std::string_view fileText);

}  // namespace deskling::platform::xdg
