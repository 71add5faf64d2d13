#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct xcb_connection_t;

namespace deskling::platform {

// Reads one integer setting (e.g. "Net/DoubleClickTime") from the contents of
// an _XSETTINGS_SETTINGS property. The property is written by another client,
// so anything malformed (truncated, overlong names, unknown types) yields
// nothing rather than a guess.
std::optional<std::int32_t> findXSettingsInteger(std::span<const std::uint8_t> property,
                                                 std::string_view name);

// The double-click interval in seconds that the desktop's settings manager for the screen
// publishes ("Net/DoubleClickTime"); nothing when there is none or its value is not one a
// desktop would use. Waits for the server's answers.
std::optional<double> readDoubleClickInterval(xcb_connection_t* connection, int screenNumber);

}  // namespace deskling::platform
