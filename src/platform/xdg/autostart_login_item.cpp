#include "platform/xdg/autostart_login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/translatable.h"
#include "platform/xdg/atomic_file.h"
#include "platform/xdg/desktop_entry.h"
#include "platform/xdg/launcher.h"
#include "platform/xdg/xdg_paths.h"

namespace deskling::platform::xdg {

std::filesystem::path stableProgramPath(const std::filesystem::path& running,
                                        const std::filesystem::path& installed) {
    struct stat runningInfo {};
    struct stat installedInfo {};
    if (installed.empty() || ::stat(running.c_str(), &runningInfo) != 0 ||
        ::stat(installed.c_str(), &installedInfo) != 0) {
        return running;
    }
    const bool same =
        runningInfo.st_dev == installedInfo.st_dev && runningInfo.st_ino == installedInfo.st_ino;
    return same ? installed : running;
}

std::optional<std::filesystem::path> runningExecutable() {
    std::error_code error;
    const std::filesystem::path& launcher = takeLauncher();
    std::filesystem::path path =
        !launcher.empty() ? launcher : std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute()) return std::nullopt;
    // A replaced or deleted executable shows as "<path> (deleted)" and cannot be started again.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return stableProgramPath(path, DESKLING_INSTALLED_PROGRAM);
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
           *exec + " " + loginLaunchOption +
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
    if (!program)
        throw LoginItemError(
            QT_TRANSLATE_NOOP("Deskling", "The running program’s file could not be found."));
    auto text = entryText(*program);
    if (!text)
        throw LoginItemError(QT_TRANSLATE_NOOP(
            "Deskling",
            "The path of the running program cannot be written in an autostart entry."));
    if (auto problem = ensureFolder(folder_, false)) throw LoginItemError(*problem);
    if (auto problem = writeFileAtomically(entryPath(), *text, 0644))
        throw LoginItemError(*problem);
}

void AutostartLoginItem::unregisterItem() {
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        throw LoginItemError(std::generic_category().message(errno));
    }
}

bool AutostartLoginItem::repairStaleItem() {
    FileRead read = readSmallFile(entryPath(), maximumEntrySize);
    if (read.outcome != FileRead::Outcome::read) return false;
    auto keys = desktopEntryKeys(read.contents);
    auto exec = keys.find("Exec");
    if (exec == keys.end()) return false;
    auto target = programOfExecValue(exec->second);
    // Only an entry of ours that names a program which is gone: a switched-off entry or one the
    // user pointed elsewhere on purpose stays as it is.
    if (!target || !std::filesystem::path(*target).is_absolute() ||
        std::filesystem::path(*target).filename() != "deskling-host") {
        return false;
    }
    for (const auto& [key, off] :
         {std::pair{"Hidden", "true"}, std::pair{"X-GNOME-Autostart-enabled", "false"}}) {
        if (auto found = keys.find(key); found != keys.end() && found->second == off) return false;
    }
    struct stat info {};
    if (::stat(target->c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
    if (!executable_()) return false;
    registerItem();
    return true;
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
