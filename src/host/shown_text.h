#pragma once

#include <string>
#include <string_view>

namespace deskling {

// Text a peer supplies, made safe to show on a terminal, in the window and in logs: control
// characters (C0, DEL, C1) and the bidirectional formatting characters (embeddings, overrides,
// isolates and marks) are removed, so a name cannot move the cursor, clear the screen or
// reverse the text around it; line and paragraph breaks and tabs become one blank, so it
// cannot begin a line of its own. Everything else (letters of every script, emoji with their
// joiners and modifiers, combining marks) is kept as it is.
std::string shownText(std::string_view text);

// A peer's name as the host shows it: shownText(), then its first `count` user-perceived
// characters; `fallback` when nothing showable is left.
std::string shownName(std::string_view name, int count, std::string_view fallback);

}  // namespace deskling
