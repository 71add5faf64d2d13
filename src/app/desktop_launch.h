#pragma once

#include <string>

namespace deskling {

// Replaces this process with the desktop application built beside it, found through
// `relativePaths` (colon-separated, relative to this executable's folder), passing `argv` on.
// Returns only when that failed, with the reason.
std::string startDesktopProgram(const std::string& relativePaths, char** argv);

}  // namespace deskling
