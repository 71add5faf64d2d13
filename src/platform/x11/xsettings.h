#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace deskling::platform {

// Reads one integer setting (e.g. "Net/DoubleClickTime") from the contents of
// an _XSETTINGS_SETTINGS property. The property is written by another client,
// so anything malformed (truncated, overlong names, unknown types) yields
// nothing rather than a guess.
std::optional<std::int32_t> findXSettingsInteger(std::span<const std::uint8_t> property,
                                                 std::string_view name);

}  // namespace deskling::platform
