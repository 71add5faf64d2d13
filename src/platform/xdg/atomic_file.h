#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace deskling::platform::xdg {

// Replaces `file` with `contents` so that a reader sees either the old or the new
// file, never a part: a sibling temporary file is written, flushed to disk and
// renamed over the target, then the folder is flushed. The file gets `mode`.
// Returns the operating system's message on failure; the old file is then intact.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::string_view contents, mode_t mode);

// Runs between the flush of the temporary file and the rename; tests use it to
// stop the process at the worst moment. Empty in normal runs.
std::function<void()>& beforeAtomicRenameHook();

struct FileRead {
    enum class Outcome { read, missing, tooLarge, failed };
    Outcome outcome = Outcome::missing;
    std::string contents;  // when read
    std::string message;   // when failed
};

// Reads a whole regular file of at most `maxBytes`, never following a symbolic link. With
// `onlyPrivate`, a file that is not the user's own or that others may read or write fails.
FileRead readSmallFile(const std::filesystem::path& file, std::size_t maxBytes,
                       bool onlyPrivate = false);

// Creates `folder` (and its parents) when missing and makes sure only the user can
// enter it when `privateFolder` is set. Returns the operating system's message on failure.
std::optional<std::string> ensureFolder(const std::filesystem::path& folder, bool privateFolder);

// Moves a file that cannot be used out of the way, keeping it beside the original
// under "<name>.damaged-<UTC timestamp>". Returns the new path, or nothing on failure.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

}  // namespace deskling::platform::xdg
