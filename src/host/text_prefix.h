#pragma once

#include <string>
#include <string_view>

namespace deskling {

// The first `count` user-perceived characters (grapheme clusters) of UTF-8 text, so a
// cut never splits a letter from its accents or an emoji from its modifiers.
std::string firstCharacters(std::string_view text, int count);

}  // namespace deskling
