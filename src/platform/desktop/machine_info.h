#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace deskling::platform::desktop {

// The value of `key` in an environment-style file such as /etc/machine-info, read the way
// systemd reads it: KEY=VALUE lines, '#' or ';' comment lines, leading white space
// ignored; a value may mix unquoted text (a backslash takes the next character, trailing
// white space is dropped), 'single-quoted' text (taken literally) and "double-quoted" text
// (a backslash escapes only '"', '\', '`' and '$'); a backslash before a line break joins
// the lines. The last assignment wins. Nothing when the key is not set.
std::optional<std::string> environmentFileValue(std::string_view text, std::string_view key);

// The computer's pretty name from the text of /etc/machine-info; nothing when it is
// unset, empty or holds control characters (which no name shown to people may carry).
std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view text);

// Whether `name` can be shown as a computer's name: not empty, no control characters.
bool isShowableName(std::string_view name);

}  // namespace deskling::platform::desktop
