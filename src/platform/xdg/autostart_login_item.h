#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/login_item_service.h"

namespace deskling::platform::xdg {

// What the autostart entry passes the program, so that it knows it was started at login (it
// then tells the user when sharing could not start). Entries written before it was added run
// the program without it and stay valid.
inline constexpr const char* loginLaunchOption = "--autostart";

// The login item as an XDG autostart entry "deskling-host.desktop" in
// $XDG_CONFIG_HOME/autostart whose Exec runs the current executable with loginLaunchOption.
class AutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* entryFileName = "deskling-host.desktop";
    static constexpr std::size_t maximumEntrySize = 64 * 1024;

    using ExecutableLocator = std::function<std::optional<std::filesystem::path>()>;
    using Opener = std::function<bool(const std::filesystem::path&)>;

    // The user's autostart folder, this process's executable and the desktop's opener.
    AutostartLoginItem();
    AutostartLoginItem(std::filesystem::path autostartFolder, ExecutableLocator executable,
                       Opener opener);

    [[nodiscard]] int status() const override;
    void registerItem() override;
    void unregisterItem() override;
    bool openSettings() override;
    bool repairStaleItem() override;

    [[nodiscard]] std::filesystem::path entryPath() const { return folder_ / entryFileName; }
    // The whole entry file that registering writes for `program`; nothing when the
    // path cannot be written in a desktop entry.
    static std::optional<std::string> entryText(const std::filesystem::path& program);

private:
    std::filesystem::path folder_;
    ExecutableLocator executable_;
    Opener opener_;
};

// Set by deskling-host when it hands over to the desktop program beside it: its own path, the
// program a login item must start.
inline constexpr const char* launcherVariable = "DESKLING_HOST_LAUNCHER";

// The absolute path of the program the user started (the launcher named in launcherVariable,
// else the running executable), by its installed path when it is the installed program;
// nothing when it no longer exists.
std::optional<std::filesystem::path> runningExecutable();

// `installed` when it is the same file as `running` (directly or through links), so that a login
// item names the stable path an upgrade keeps, not a versioned target; else `running`.
std::filesystem::path stableProgramPath(const std::filesystem::path& running,
                                        const std::filesystem::path& installed);

// Opens a folder or file with the desktop's opener (xdg-open, without a shell).
bool openWithDesktopOpener(const std::filesystem::path& target);

}  // namespace deskling::platform::xdg
