#pragma once

#include <string>

#include "platform/translatable.h"

namespace deskling::platform {

// Why the screen cannot be recorded or input cannot be posted on this desktop: one sentence
// for the user, and whether asking again can change the answer (a lost connection, a refused
// session) or cannot (the desktop lacks what it takes, and only another desktop would do).
struct AccessProblem {
    std::string cause;
    bool retryMayHelp = false;

    friend bool operator==(const AccessProblem&, const AccessProblem&) = default;
};

// The backends' sentences for what stands in the way, kept together.
namespace AccessText {
inline constexpr const char* xServerUnreachable =
    QT_TRANSLATE_NOOP("Deskling", "Deskling Host can\u2019t reach the X server.");
inline constexpr const char* noXTest =
    QT_TRANSLATE_NOOP("Deskling", "This X server has no XTEST extension.");
inline constexpr const char* gnomeRefused =
    QT_TRANSLATE_NOOP("Deskling", "GNOME refused the remote desktop session.");
inline constexpr const char* gnomeNotAnswering =
    QT_TRANSLATE_NOOP("Deskling", "GNOME\u2019s remote desktop service stopped answering.");
inline constexpr const char* sessionBusClosed = QT_TRANSLATE_NOOP(
    "Deskling", "The connection to the session bus was lost; restart Deskling Host.");
inline constexpr const char* compositorNotAnswering =
    QT_TRANSLATE_NOOP("Deskling", "The compositor stopped answering.");
}  // namespace AccessText

}  // namespace deskling::platform
