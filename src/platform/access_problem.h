#pragma once

#include <string>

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
inline constexpr const char* xServerUnreachable = "Deskling Host can\u2019t reach the X server.";
inline constexpr const char* noXTest = "This X server has no XTEST extension.";
inline constexpr const char* gnomeRefused = "GNOME refused the remote desktop session.";
inline constexpr const char* gnomeNotAnswering =
    "GNOME\u2019s remote desktop service stopped answering.";
inline constexpr const char* sessionBusClosed =
    "The connection to the session bus was lost; restart Deskling Host.";
inline constexpr const char* compositorNotAnswering = "The compositor stopped answering.";
}  // namespace AccessText

}  // namespace deskling::platform
