// The kept permission: a portal whose RemoteDesktop is version 2 or later (the stand-in portal of
// stand_in_portal.py in its "frontend" mode, forwarding to the headless Mutter) hands the host a
// restore token, which the host keeps in a private file and passes at the next start.
#include "platform/portal/portal_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using platform::portal::PortalAddress;
using platform::portal::PortalDesktop;
namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What the portal saw of one start.
struct Asked {
    bool dialog = false;
    nlohmann::json devices;  // SelectDevices' options
};

class PortalRestoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (runner > 0) {
            ::kill(-runner, SIGTERM);
            ::waitpid(runner, nullptr, 0);
        }
        if (HasFailure() && !folder.empty()) {
            std::cerr << "-- stand-in.log\n" << readFile(folder / "stand-in.log");
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    // The stand-in portal with RemoteDesktop of `version` on a private bus.
    void startPortal(unsigned version) {
        version_ = version;
        const std::string mutterBus = environment("DESKLING_MUTTER_BUS_ADDRESS");
        const std::string runtimeDir = environment("DESKLING_MUTTER_RUNTIME_DIR");
        if (mutterBus.empty() || runtimeDir.empty()) {
            GTEST_SKIP() << "no headless Mutter: DESKLING_MUTTER_BUS_ADDRESS is not set "
                            "(scripts/test starts one)";
        }
        char pattern[] = "/tmp/deskling-portal-restore.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        const std::string script = std::string(DESKLING_PORTAL_TEST_DIR) + "/run-portal.sh";
        const std::string versionText = std::to_string(version);
        runner = ::fork();
        ASSERT_GE(runner, 0);
        if (runner == 0) {
            ::setsid();
            ::execl("/bin/bash", "bash", script.c_str(), folder.c_str(), mutterBus.c_str(),
                    runtimeDir.c_str(), "frontend", versionText.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(folder / "bus-address") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(fs::exists(folder / "bus-address"))
            << "the portal did not start: " << readFile(folder / "stand-in.log");
        std::string bus = readFile(folder / "bus-address");
        bus.erase(bus.find_last_not_of('\n') + 1);
        address = {bus, runtimeDir + "/pipewire-0", folder / "data" / "deskling-host" / "token"};
    }

    // One start through a portal client of its own, as a new host process makes it; the
    // session is closed again. The error's sentence, empty when the session ran.
    std::string start() {
        std::string error;
        auto desktop = PortalDesktop::open(address, error);
        if (!desktop) return error;
        EXPECT_EQ(desktop->remoteDesktopVersion(), version_);
        auto session = desktop->session(error);
        if (session) {
            EXPECT_NE(session->nodeID(), 0u);
            EXPECT_EQ(session->width(), 1920);
            EXPECT_GE(session->pipewireFd(), 0);
        }
        desktop->closeSession();
        return error;
    }

    // The calls since the last look.
    Asked asked() {
        Asked result;
        std::istringstream lines(readFile(folder / "calls.log"));
        std::string line;
        for (std::size_t n = 0; std::getline(lines, line); ++n) {
            if (n < seenCalls) continue;
            seenCalls = n + 1;
            const auto call = nlohmann::json::parse(line);
            if (call["method"] == "Dialog") result.dialog = true;
            if (call["method"] == "SelectDevices") result.devices = call["options"];
        }
        return result;
    }

    std::string token() { return readFile(address.tokenFile); }

    fs::path folder;
    pid_t runner = -1;
    unsigned version_ = 2;
    std::size_t seenCalls = 0;
    PortalAddress address;
};

TEST_F(PortalRestoreTest, TheFirstStartAsksAndLaterStartsPassTheKeptTokenWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(startPortal(2));
    if (IsSkipped()) return;

    ASSERT_EQ(start(), "");
    Asked first = asked();
    EXPECT_TRUE(first.dialog);
    EXPECT_EQ(first.devices.value("persist_mode", 0), 2);
    EXPECT_FALSE(first.devices.contains("restore_token"));
    const std::string firstToken = token();
    ASSERT_FALSE(firstToken.empty());
    EXPECT_EQ(modeOf(address.tokenFile), 0600u);
    EXPECT_EQ(modeOf(address.tokenFile.parent_path()), 0700u);

    // A new process: the token from the file, no dialog, and the portal's next token kept.
    ASSERT_EQ(start(), "");
    Asked second = asked();
    EXPECT_FALSE(second.dialog);
    EXPECT_EQ(second.devices.value("restore_token", ""), firstToken);
    const std::string secondToken = token();
    EXPECT_FALSE(secondToken.empty());
    EXPECT_NE(secondToken, firstToken);
    EXPECT_EQ(modeOf(address.tokenFile), 0600u);

    // A new session of the same client.
    std::string error;
    auto desktop = PortalDesktop::open(address, error);
    ASSERT_TRUE(desktop) << error;
    ASSERT_TRUE(desktop->session(error)) << error;
    desktop->closeSession();
    ASSERT_TRUE(desktop->session(error)) << error;
    desktop->closeSession();
    Asked third = asked();
    EXPECT_FALSE(third.dialog);
    EXPECT_NE(token(), secondToken);

    // Allowed this time only: no token comes, and the spent one goes.
    std::ofstream(address.tokenFile, std::ios::trunc) << "spent-token";
    std::ofstream(folder / "answer") << "once";
    ASSERT_EQ(start(), "");
    EXPECT_TRUE(asked().dialog);
    EXPECT_FALSE(fs::exists(address.tokenFile));
}

// A token that cannot be used costs a dialog, never the start: the portal asks, and the new
// token replaces the file, as a private regular file.
TEST_F(PortalRestoreTest, AnUnusableTokenAsksAgainAndIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(startPortal(2));
    if (IsSkipped()) return;
    const fs::path elsewhere = folder / "elsewhere";
    const struct {
        const char* name;
        bool passed;  // whether the host passes the file's text to the portal
        std::function<void(const fs::path& file, const std::string& valid)> spoil;
    } cases[] = {
        {"a token the portal does not know", true,
         [](const fs::path& file, const std::string&) {
             std::ofstream(file, std::ios::trunc) << "not-a-token-of-this-portal";
         }},
        {"a link to a kept token", false,
         [&](const fs::path& file, const std::string& valid) {
             std::ofstream(elsewhere) << valid;
             fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
         }},
        {"a kept token that others may read", false,
         [](const fs::path& file, const std::string&) {
             fs::permissions(file, fs::perms::group_read | fs::perms::others_read,
                             fs::perm_options::add);
         }},
        {"binary garbage", false,
         [](const fs::path& file, const std::string&) {
             std::ofstream(file, std::ios::binary | std::ios::trunc)
                 << std::string("\0\x01\xff\n", 4);
         }},
        {"too much text", false,
         [](const fs::path& file, const std::string&) {
             std::ofstream(file, std::ios::trunc) << std::string(5000, 'a');
         }},
        {"an empty file", false,
         [](const fs::path& file, const std::string&) { std::ofstream(file, std::ios::trunc); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start(), "");  // a kept token to spoil
        asked();
        const std::string valid = token();
        ASSERT_FALSE(valid.empty());
        c.spoil(address.tokenFile, valid);

        ASSERT_EQ(start(), "");
        const Asked then = asked();
        EXPECT_TRUE(then.dialog);
        EXPECT_EQ(then.devices.value("persist_mode", 0), 2);
        EXPECT_EQ(then.devices.contains("restore_token"), c.passed);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(address.tokenFile)));
        EXPECT_EQ(modeOf(address.tokenFile), 0600u);
        EXPECT_NE(token(), valid);
        fs::remove(elsewhere);
    }
    // A token folder others may enter is closed before the token is written in it.
    fs::permissions(address.tokenFile.parent_path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    ASSERT_EQ(start(), "");
    EXPECT_EQ(modeOf(address.tokenFile.parent_path()), 0700u);
}

TEST_F(PortalRestoreTest, ARefusedFirstDialogKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(startPortal(2));
    if (IsSkipped()) return;
    std::ofstream(folder / "answer") << "deny";
    EXPECT_EQ(start(), "Screen sharing was refused in the desktop portal\u2019s dialog.");
    EXPECT_TRUE(asked().dialog);
    EXPECT_FALSE(fs::exists(address.tokenFile));
}

// Debian 12's portal (RemoteDesktop version 1) keeps nothing: no persist_mode, no file, and
// the dialog at every start.
TEST_F(PortalRestoreTest, AVersionOnePortalIsNotAskedToKeepAnything) {
    ASSERT_NO_FATAL_FAILURE(startPortal(1));
    if (IsSkipped()) return;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(start(), "");
        const Asked then = asked();
        EXPECT_TRUE(then.dialog);
        EXPECT_FALSE(then.devices.contains("persist_mode"));
        EXPECT_FALSE(then.devices.contains("restore_token"));
    }
    EXPECT_FALSE(fs::exists(address.tokenFile));
    EXPECT_FALSE(fs::exists(address.tokenFile.parent_path()));
}

}  // namespace
}  // namespace deskling
