#pragma once

#include <filesystem>

namespace deskling::platform::xdg {

// The program the user ran, when it handed over to the desktop program beside it (named in
// launcherVariable). The variable is taken out of the environment at the first call, so the
// programs this one starts never inherit it: call it early in main, before any thread runs.
// Empty when there was no handover.
const std::filesystem::path& takeLauncher();

}  // namespace deskling::platform::xdg
