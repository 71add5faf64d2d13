// The built deskling-host where someone else got to its folder first. Without XDG_RUNTIME_DIR
// its lock lives under a name in /tmp that anyone can guess; the test gives the host a /tmp of
// its own (a private mount namespace) and plants that name beforehand.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "child_process.h"
#include "throwaway_user.h"

namespace deskling::robustness {
namespace {

using testing::ChildProcess;

namespace fs = std::filesystem;

constexpr uid_t otherUser = 65534;  // nobody

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and another owner";
        fs::create_directory(temporary);
        fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);
        fs::create_directory(temporary / "elsewhere");
    }

    // The host on `arguments` with `temporary` as its /tmp and no runtime folder.
    ChildProcess host(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::optional<std::string>>& extra = {}) {
        // The program is opened before /tmp is replaced: a build tree may lie under it.
        std::vector<std::string> command{
            "/usr/bin/unshare",
            "--mount",
            "--propagation",
            "private",
            "--",
            "/bin/sh",
            "-c",
            R"(exec 3<"$1" && mount --bind "$0" /tmp && shift && exec /proc/self/fd/3 "$@")",
            temporary.string(),
            DESKLING_HOST_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto environment = user.environment();
        environment["XDG_RUNTIME_DIR"] = std::nullopt;
        for (const auto& [variable, value] : extra) environment[variable] = value;
        return ChildProcess(command, environment);
    }

    // The folder's name inside the host's /tmp, and where the test sees it.
    const std::string name = "deskling-host-" + std::to_string(::geteuid());
    testing::ThrowawayUser user;
    const fs::path temporary = user.root() / "tmp";
    const fs::path planted = temporary / name;
};

bool emptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

TEST_F(PrivateFolderTest, APlantedLockFolderIsRefusedAndNothingIsWrittenThroughIt) {
    struct Plant {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;
        std::function<bool(const fs::path&)> untouched;
    };
    const fs::path elsewhere = temporary / "elsewhere";
    const std::vector<Plant> plants{
        {"a link to a folder of ours",
         [](const fs::path& at) { fs::create_directory_symlink("/tmp/elsewhere", at); },
         "it is a symbolic link", [&](const fs::path&) { return emptyFolder(elsewhere); }},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "planted"; }, "it is not a folder",
         [](const fs::path& at) { return fs::file_size(at) == 7; }},
        {"a folder others may enter",
         [](const fs::path& at) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms(0755));
         },
         "other users may enter it (mode 0755)", emptyFolder},
        {"a folder of another user",
         [](const fs::path& at) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms(0700));
             ASSERT_EQ(::chown(at.c_str(), otherUser, otherUser), 0);
         },
         "it belongs to another user", emptyFolder},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        plant.make(planted);
        for (const auto& arguments :
             {std::vector<std::string>{"--headless", "--json"},
              std::vector<std::string>{"--headless", "--virtual-display", "320x240"}}) {
            ChildProcess run = host(arguments);
            EXPECT_EQ(run.wait(30), 1);
            EXPECT_EQ(run.standardError(), "Deskling Host cannot keep its lock in /tmp/" + name +
                                               ": " + plant.why + ".\n");
            EXPECT_TRUE(run.objects().empty());
            EXPECT_TRUE(plant.untouched(planted));
        }
        fs::remove_all(planted);
    }
}

TEST_F(PrivateFolderTest, AFreeNameBecomesAFolderOnlyTheUserMayEnter) {
    // Without a display the run ends as soon as the folder is made and the display is asked for.
    ChildProcess run = host({"--headless", "--json"}, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_NE(run.standardError().find("No X display is set"), std::string::npos)
        << run.standardError();
    struct stat info {};
    ASSERT_EQ(::lstat(planted.c_str(), &info), 0) << run.standardError();
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(PrivateFolderTest, ASettingsFolderOfAnotherUserIsRefused) {
    const fs::path settings = user.root() / "config" / "deskling-host";
    fs::create_directory(settings);
    fs::permissions(settings, fs::perms(0700));
    ASSERT_EQ(::chown(settings.c_str(), otherUser, otherUser), 0);
    ChildProcess run({DESKLING_HOST_PROGRAM, "--headless", "--json"}, user.environment());
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.standardError(), "Deskling Host cannot save its settings in " +
                                       settings.string() +
                                       " (it belongs to another user). Run it with a writable "
                                       "home folder (HOME, or XDG_CONFIG_HOME and "
                                       "XDG_DATA_HOME).\n");
    EXPECT_TRUE(fs::is_empty(settings));
}

}  // namespace
}  // namespace deskling::robustness
