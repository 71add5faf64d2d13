#pragma once

#include <optional>
#include <string>

namespace deskling {

// Whether the X display can be shared, asked before any Qt application exists (a GUI one
// cannot even be made without a display). A sentence saying what is wrong, or nothing.
// `displayName` empty: $DISPLAY.
std::optional<std::string> displayProblem(const std::string& displayName);

}  // namespace deskling
