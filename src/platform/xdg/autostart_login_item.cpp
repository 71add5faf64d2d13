#include "platform/xdg/autostart_login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/xdg/atomic_file.h"
#include "platform/xdg/desktop_entry.h"
#include "platform/xdg/launcher.h"
#include "platform/xdg/xdg_paths.h"

namespace deskling::platform::xdg {

std::optional<std::filesystem::path> runningExecutable() {
    std::error_code error;
    const std::filesystem::path& launcher = takeLauncher();
    std::filesystem::path path =
        !launcher.empty() ? launcher : std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute()) return std::nullopt;
    // A replaced or deleted executable shows as "<path> (deleted)" and cannot be started again.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return path;
}

AutostartLoginItem::AutostartLoginItem()
    : AutostartLoginItem(configHome() / "autostart", runningExecutable, openWithDesktopOpener) {}

AutostartLoginItem::AutostartLoginItem(std::filesystem::path autostartFolder,
                                       ExecutableLocator executable, Opener opener)
    : folder_(std::move(autostartFolder)),
      executable_(std::move(executable)),
      opener_(std::move(opener)) {}

std::optional<std::string> AutostartLoginItem::entryText(const std::filesystem::path& program) {
    auto exec = execValueFor(program.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Deskling Host\n"
           "Comment=See and control this computer from your iPhone or iPad over Wi-Fi.\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

int AutostartLoginItem::status() const {
    auto program = executable_();
    if (!program) return notFound;
    FileRead read = readSmallFile(entryPath(), maximumEntrySize);
    if (read.outcome != FileRead::Outcome::read) return notRegistered;
    auto keys = desktopEntryKeys(read.contents);
    auto valueOf = [&](const char* key) -> std::string {
        auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    if (valueOf("Hidden") == "true" || valueOf("X-GNOME-Autostart-enabled") == "false")
        return notRegistered;
    auto target = programOfExecValue(valueOf("Exec"));
    if (!target || *target != program->string()) return notRegistered;
    return enabled;
}

void AutostartLoginItem::registerItem() {
    auto program = executable_();
    if (!program) throw LoginItemError("The running program’s file could not be found.");
    auto text = entryText(*program);
    if (!text)
        throw LoginItemError(
            "The path of the running program cannot be written in an autostart entry.");
    if (auto problem = ensureFolder(folder_, false)) throw LoginItemError(*problem);
    if (auto problem = writeFileAtomically(entryPath(), *text, 0644))
        throw LoginItemError(*problem);
}

void AutostartLoginItem::unregisterItem() {
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        throw LoginItemError(std::generic_category().message(errno));
    }
}

bool AutostartLoginItem::openSettings() {
    // The folder may not exist before the first registration; the opener needs it.
    ensureFolder(folder_, false);
    return opener_(folder_);
}

}  // namespace deskling::platform::xdg

namespace deskling::platform {

std::unique_ptr<LoginItemService> makeSystemLoginItemService() {
    return std::make_unique<xdg::AutostartLoginItem>();
}

}  // namespace deskling::platform
