#pragma once

#include <filesystem>

namespace deskling::platform::xdg {

// Base directories, read from the environment at each call. Relative values are
// ignored, as the base-directory rules require.
std::filesystem::path homeDirectory();
std::filesystem::path configHome();  // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path dataHome();    // $XDG_DATA_HOME, else ~/.local/share

// The folder of this program inside a base directory.
inline constexpr const char* programFolderName = "deskling-host";

}  // namespace deskling::platform::xdg
