// The login item as a real autostart entry in a temporary XDG_CONFIG_HOME, read back
// by this program and started by GLib's desktop-entry launcher.
#include <gio/gdesktopappinfo.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/xdg/autostart_login_item.h"
#include "platform/xdg/json_user_defaults.h"
#include "startup/host_startup_settings.h"
#include "startup/system_login_item.h"

namespace deskling {
namespace {

namespace fs = std::filesystem;
using platform::LoginItemService;
using platform::xdg::AutostartLoginItem;

std::string readRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts a desktop entry file with GLib's launcher and returns the program path the
// started process was run as (the test programs write their $0 to `report`); empty
// when GLib refuses the file or nothing ran.
std::string launchedByGlib(const fs::path& entry, const fs::path& report) {
    fs::remove(report);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) return {};
    GError* error = nullptr;
    bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    if (!launched) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    // Generous: a loaded CI machine may take seconds to start a shell; success ends the wait.
    for (int i = 0; i < 600 && !fs::exists(report.string() + ".done"); ++i) usleep(50'000);
    return readRaw(report);
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/deskling-autostart-XXXXXX";
        root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        folder = root / "autostart";
        entry = folder / "deskling-host.desktop";
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<HostStartupSettings> makeSettings() {
        auto defaults = std::make_shared<platform::xdg::JsonUserDefaults>(
            platform::xdg::JsonUserDefaults::standardLocation());
        return std::make_unique<HostStartupSettings>(defaults, std::make_unique<SystemLoginItem>());
    }

    fs::path root;
    fs::path folder;
    fs::path entry;
};

TEST_F(AutostartTest, FirstLaunchRegistersThisExecutableAndTheToggleRemovesIt) {
    auto executable = platform::xdg::runningExecutable();
    ASSERT_TRUE(executable.has_value());

    auto settings = makeSettings();
    EXPECT_EQ(settings->loginItemState(), LoginItemState::notRegistered);
    settings->configureAtLaunch();

    EXPECT_EQ(settings->loginItemState(), LoginItemState::enabled);
    EXPECT_EQ(settings->loginItemError(), std::nullopt);
    ASSERT_TRUE(fs::exists(entry));
    // The option tells the program it was started at login.
    EXPECT_NE(readRaw(entry).find("\nExec=" + executable->string() + " --autostart\n"),
              std::string::npos)
        << readRaw(entry);
    platform::xdg::JsonUserDefaults stored(platform::xdg::JsonUserDefaults::standardLocation());
    EXPECT_EQ(stored.boolValue(HostStartupSettings::loginItemConfiguredKey), true);

    settings->setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(settings->loginItemState(), LoginItemState::notRegistered);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(makeSettings()->launchAtLogin(), false);
}

TEST_F(AutostartTest, UnusualExecutablePathsAreQuotedSoThatGlibStartsTheSameProgram) {
    // Paths holding '%' are left to the unit tests: GLib looks for the program before it
    // turns the required "%%" back into '%', so it refuses such entries whatever they say.
    const fs::path report = root / "started";
    setenv("DESKLING_TEST_REPORT", report.c_str(), 1);
    for (std::string name : {"plain", "with space", "quote\"d", "dollar$HOME", "back\\slash",
                             "tick`x`", "new\nline", "semi;colon&(sub)"}) {
        SCOPED_TRACE(name);
        fs::path program = root / "bin" / name / "deskling-host";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nprintf %s \"$0\" >\"$DESKLING_TEST_REPORT\"\n"
                                  ": >\"$DESKLING_TEST_REPORT.done\"\n";
        fs::permissions(program, fs::perms::owner_all);
        AutostartLoginItem item(
            folder, [&] { return std::optional(program); }, [](const fs::path&) { return true; });

        EXPECT_EQ(item.status(), LoginItemService::notRegistered);
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemService::enabled);
        EXPECT_EQ(launchedByGlib(entry, report), program.string());
        fs::remove(report.string() + ".done");
        item.unregisterItem();
        EXPECT_EQ(item.status(), LoginItemService::notRegistered);
    }
}

TEST_F(AutostartTest, EntriesThatAreSwitchedOffOrRunAnotherProgramDoNotCountAsEnabled) {
    auto executable = platform::xdg::runningExecutable();
    ASSERT_TRUE(executable.has_value());
    auto text = AutostartLoginItem::entryText(*executable);
    ASSERT_TRUE(text.has_value());
    const std::vector<std::pair<std::string, int>> cases = {
        {*text, LoginItemService::enabled},
        // Written before the entry passed --autostart.
        {"[Desktop Entry]\nType=Application\nExec=" + executable->string() + "\n",
         LoginItemService::enabled},
        {*text + "Hidden=true\n", LoginItemService::notRegistered},
        {*text + "X-GNOME-Autostart-enabled=false\n", LoginItemService::notRegistered},
        {*text + "Exec=/usr/bin/true\n", LoginItemService::notRegistered},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n",
         LoginItemService::notRegistered},
        {"[Desktop Entry]\nExec=\"" + executable->string() + "\n", LoginItemService::notRegistered},
        {"[Other]\nExec=" + executable->string() + "\n", LoginItemService::notRegistered},
    };
    AutostartLoginItem item;
    fs::create_directories(folder);
    for (const auto& [contents, expected] : cases) {
        SCOPED_TRACE(contents);
        std::ofstream(entry, std::ios::trunc) << contents;
        EXPECT_EQ(item.status(), expected);
    }
    // Turning launch at login on rewrites a switched-off entry.
    std::ofstream(entry, std::ios::trunc) << *text << "Hidden=true\n";
    auto settings = makeSettings();
    settings->setLaunchAtLogin(true);
    EXPECT_EQ(settings->loginItemState(), LoginItemState::enabled);
    EXPECT_EQ(readRaw(entry), *text);
}

TEST_F(AutostartTest, AProgramThatCannotBeLocatedIsNotFoundAndCannotRegister) {
    AutostartLoginItem item(
        folder, [] { return std::optional<fs::path>(); }, [](const fs::path&) { return true; });
    EXPECT_EQ(item.status(), LoginItemService::notFound);
    EXPECT_THROW(item.registerItem(), platform::LoginItemError);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutostartTest, OpeningTheSettingsHandsTheAutostartFolderToTheOpener) {
    std::vector<fs::path> opened;
    AutostartLoginItem item(folder, platform::xdg::runningExecutable, [&](const fs::path& target) {
        opened.push_back(target);
        return true;
    });
    EXPECT_TRUE(item.openSettings());
    EXPECT_EQ(opened, std::vector<fs::path>{folder});
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AutostartTest, AnEntryWhoseProgramIsGoneFollowsThisProgramAtTheNextLaunch) {
    auto executable = platform::xdg::runningExecutable();
    ASSERT_TRUE(executable.has_value());
    const fs::path gone = root / "removed-build" / "deskling-host";
    const fs::path present = root / "other" / "deskling-host";
    fs::create_directories(present.parent_path());
    std::ofstream(present) << "#!/bin/sh\n";
    auto entryFor = [](const fs::path& program) {
        return "[Desktop Entry]\nType=Application\nExec=" + program.string() + "\n";
    };
    struct Case {
        std::string contents;
        bool repaired;
    };
    const Case cases[] = {
        {entryFor(gone), true},
        {entryFor(gone) + "Hidden=true\n", false},
        {entryFor(gone) + "X-GNOME-Autostart-enabled=false\n", false},
        {entryFor(present), false},
        {entryFor(root / "removed-build" / "something-else"), false},
        {"[Desktop Entry]\nType=Application\n", false},
    };
    // Later launches: the first-run step is done, so only a repair may touch the entry.
    platform::xdg::JsonUserDefaults({platform::xdg::JsonUserDefaults::standardLocation()})
        .setValue(HostStartupSettings::loginItemConfiguredKey, true);
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        std::ofstream(entry, std::ios::trunc) << c.contents;
        auto settings = makeSettings();
        settings->configureAtLaunch();
        EXPECT_EQ(settings->loginItemError(), std::nullopt);
        if (c.repaired) {
            EXPECT_EQ(readRaw(entry), AutostartLoginItem::entryText(*executable).value());
            EXPECT_EQ(settings->loginItemState(), LoginItemState::enabled);
        } else {
            EXPECT_EQ(readRaw(entry), c.contents);
        }
    }
}

TEST_F(AutostartTest, TheInstalledPathIsNamedWhenItIsTheRunningProgram) {
    const fs::path versioned = root / "opt" / "deskling-host-0.1.0" / "deskling-host";
    const fs::path build = root / "build" / "deskling-host";
    const fs::path installed = root / "usr" / "bin" / "deskling-host";
    for (const auto& program : {versioned, build}) {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
    }
    fs::create_directories(installed.parent_path());
    fs::create_symlink(versioned, installed);
    using platform::xdg::stableProgramPath;
    EXPECT_EQ(stableProgramPath(versioned, installed), installed);
    EXPECT_EQ(stableProgramPath(build, installed), build);
    EXPECT_EQ(stableProgramPath(build, root / "missing" / "deskling-host"), build);
    EXPECT_EQ(stableProgramPath(build, ""), build);
}

// Makes `folder` read-only for this process, also for root (a read-only bind mount in
// a mount namespace of its own). Call only in a child process. Returns what failed.
std::optional<std::string> makeReadOnly(const fs::path& folder) {
    if (geteuid() != 0) {
        if (chmod(folder.c_str(), 0555) != 0) return "chmod";
        return std::nullopt;
    }
    if (unshare(CLONE_NEWNS) != 0) return "unshare";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts";
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount";
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "remount";
    return std::nullopt;
}

TEST_F(AutostartTest, AReadOnlyFolderGivesTheChangeMessageAndKeepsTheValue) {
    fs::create_directories(folder);
    // Whether this machine can make a read-only folder at all, asked in a throwaway child.
    pid_t probe = fork();
    if (probe == 0) _exit(makeReadOnly(folder) ? 1 : 0);
    int probeStatus = 0;
    waitpid(probe, &probeStatus, 0);
    if (!WIFEXITED(probeStatus) || WEXITSTATUS(probeStatus) != 0) {
        GTEST_SKIP()
            << "this machine cannot make a folder read-only for root (no mount namespaces)";
    }

    platform::xdg::JsonUserDefaults({platform::xdg::JsonUserDefaults::standardLocation()})
        .setValue(HostStartupSettings::launchAtLoginKey, false);
    EXPECT_EXIT(
        {
            if (auto failed = makeReadOnly(folder)) {
                std::cerr << "could not make the folder read-only: " << *failed;
                _exit(2);
            }
            auto settings = makeSettings();
            settings->setLaunchAtLogin(true);
            const std::string expected =
                geteuid() == 0 ? "Couldn’t change the autostart entry: Read-only file system"
                               : "Couldn’t change the autostart entry: Permission denied";
            if (settings->loginItemError() != expected || settings->launchAtLogin()) {
                std::cerr << "unexpected: " << settings->loginItemError().value_or("no error");
                _exit(3);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace deskling
