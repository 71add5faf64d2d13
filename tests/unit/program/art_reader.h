#pragma once

#include <optional>
#include <string>
#include <vector>

namespace deskling::testing {

// Reads half-block art back into module rows (true: light), the way a terminal shows it:
// each cell is two rows, a drawn half is light. ANSI colour sequences are skipped. Nothing
// when a line holds anything else.
std::optional<std::vector<std::vector<bool>>> readHalfBlockArt(
    const std::vector<std::string>& lines);

}  // namespace deskling::testing
