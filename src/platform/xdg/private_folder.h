#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace deskling::platform::xdg {

// Where a private folder lives decides what an existing one may be.
enum class FolderPlace {
    // A place others can write in too (the system's temporary folder), or a folder that holds
    // what gives access to the host (its lock and socket, the virtual display's authority):
    // a link, or a folder others could have entered, may have been planted and is refused.
    shared,
    // Inside the user's home, where only the user makes folders: a link the user made (a dotfile
    // manager's, say) is followed, and a folder of ours that others may enter is closed to them.
    home,
};

// Makes `folder` (its parent must exist) so that only this user may enter it, or checks the
// one there. Checked through the opened folder itself, so what is checked is what was found
// at that moment, not a name that could be swapped in between. Nothing when the folder can be
// used; otherwise why not, as a phrase to end a sentence ("it is a symbolic link").
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder,
                                               FolderPlace place);

}  // namespace deskling::platform::xdg
