#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace deskling {

// Makes `folder` (private to the user when `privateFolder`) and checks that files can be
// written in it: the host's settings and the private keyring file must persist, or its
// identity and pairing code would change at every start. A sentence saying what is wrong, or
// nothing.
std::optional<std::string> folderProblem(const std::filesystem::path& folder, bool privateFolder);

}  // namespace deskling
