#pragma once

#include <QString>

#include <string_view>

namespace deskling::platform {

// The context every marked sentence of the host and its platform layers is collected in.
inline constexpr const char* shownTextContext = "Deskling";

// A sentence made by the host in English, in the language of the installed translation.
// Sentences are joined from marked pieces ("Couldn’t start sharing: " + a cause, a reason +
// " Ready for another connection.") and carry numbers ("Port 51793 is in use…"), so the
// text is looked up whole, then as a marked first piece ending in ": " or ". " followed by
// the rest, and with its first number as %1. What no translation knows stays as it is: a
// message from a library or the system is shown in its own words.
QString translatedShownText(std::string_view english);

}  // namespace deskling::platform
