#pragma once

#include "platform/input_events.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// What the KWin tests share: the desktop file that grants KWin's interfaces, and KWin scripts
// run over D-Bus to read KWin's own state back.
namespace deskling::kwin_test {

std::string env(const char* name);
std::string readFile(const std::filesystem::path& path);
// What a shell command prints, with its exit status.
std::pair<int, std::string> run(const std::string& command);
std::string quoted(const std::string& text);

// Puts `name`.desktop, whose Exec= is `exec` and which lists the interfaces the backend uses,
// in KWin's XDG_DATA_HOME/applications, as an installed application's would be, and waits
// until KWin can have seen it.
void installDesktopFile(const std::filesystem::path& dataHome, const std::string& exec,
                        const std::string& name);

// What a KWin script prints of `expression`, run through D-Bus (org.kde.KWin /Scripting); its
// print() goes to KWin's standard error, which the service keeps in a log.
std::optional<std::string> kwinScript(const std::string& expression);

// Where KWin has the pointer, in whole logical pixels.
std::optional<platform::EventPoint> kwinCursor();

}  // namespace deskling::kwin_test
