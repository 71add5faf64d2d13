#pragma once

#include <memory>
#include <optional>
#include <string>

namespace deskling::platform {

// The desktop around the program: opening addresses, showing files, and what the
// system calls this computer. Main thread only; no call blocks for long.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Hands `url` to the desktop's default handler. False when nothing could be opened.
    virtual bool openURL(const std::string& url) = 0;

    // Shows `path` selected in a file manager window (or, failing that, opens its folder).
    virtual void revealInFileManager(const std::string& path) = 0;

    // The running program's executable file.
    [[nodiscard]] virtual std::string runningExecutablePath() const = 0;

    // The computer's name as people know it; empty when the system gives none.
    [[nodiscard]] virtual std::string localizedComputerName() const = 0;

    // Whether the operating system is at least the given version of the platform the
    // device app names its permissions after; a desktop that is not that platform says
    // which answer its permission vocabulary matches.
    [[nodiscard]] virtual bool isOperatingSystemAtLeast(int majorVersion,
                                                        int minorVersion) const = 0;

    // The start of the address of the system's privacy settings, to be followed directly
    // by an anchor; absent where the desktop has no such page.
    [[nodiscard]] virtual std::optional<std::string> privacySettingsAddressPrefix() const = 0;
};

// The workspace of this user's desktop session.
std::unique_ptr<Workspace> makeSystemWorkspace();

}  // namespace deskling::platform
