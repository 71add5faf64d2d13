// The portal backend through the real xdg-desktop-portal with the real KDE portal backend
// (xdg-desktop-portal-kde), a client of the headless KWin of the test services, on a private
// bus (run-kde-portal.sh). Nothing here needs a person: KDE's portal lets a program outside a
// sandbox (the portal gives it an empty app id) take over input with a notification, no dialog.
#include "kwin_script.h"
#include "manual_queue.h"
#include "platform/portal/portal_backend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using kwin_test::env;
using kwin_test::readFile;
using platform::CaptureError;
using platform::Display;
using platform::InputEventType;
using platform::MouseButton;
namespace fs = std::filesystem;

constexpr const char* kKdeBackend = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";

class KdePortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string runtime = env("DESKLING_KWIN_RUNTIME_DIR");
        if (runtime.empty()) {
            GTEST_SKIP() << "no headless KWin: DESKLING_KWIN_RUNTIME_DIR is not set "
                            "(scripts/test starts one)";
        }
        if (!fs::exists(kKdeBackend)) {
            GTEST_SKIP() << "KDE's portal backend is not installed (package "
                            "xdg-desktop-portal-kde; scripts/setup installs it)";
        }
        char pattern[] = "/tmp/deskling-kde-portal.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        const std::string script = std::string(DESKLING_PORTAL_TEST_DIR) + "/run-kde-portal.sh";
        runner = ::fork();
        ASSERT_GE(runner, 0);
        if (runner == 0) {
            ::setsid();
            ::execl("/bin/bash", "bash", script.c_str(), folder.c_str(), runtime.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(folder / "bus-address") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(fs::exists(folder / "bus-address")) << "the portal did not start";
        std::string bus = readFile(folder / "bus-address");
        bus.erase(bus.find_last_not_of('\n') + 1);
        address = {bus, runtime + "/pipewire-0", folder / "data" / "portal-restore-token"};
    }

    void TearDown() override {
        backend.reset();
        if (runner > 0) {
            ::kill(-runner, SIGTERM);
            ::waitpid(runner, nullptr, 0);
        }
        if (HasFailure() && !folder.empty()) {
            std::cerr << "-- portal.log\n"
                      << readFile(folder / "portal.log") << "-- kde.log\n"
                      << readFile(folder / "kde.log");
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            mainQueue.runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::string kdeLog() { return readFile(folder / "kde.log"); }

    fs::path folder;
    pid_t runner = -1;
    platform::portal::PortalAddress address;
    testing::ManualQueue mainQueue;
    std::optional<platform::DesktopBackend> backend;
};

TEST_F(KdePortalTest, KdesPortalStartsTheSessionWithoutADialogAndTakesInput) {
    // The frontend uses KDE's backend, whose RemoteDesktop is Debian 12's version 1: nothing
    // is kept, and the host writes no token.
    const std::string portalLog = readFile(folder / "portal.log");
    EXPECT_NE(portalLog.find("Using kde.portal for org.freedesktop.impl.portal.RemoteDesktop"),
              std::string::npos)
        << portalLog;
    EXPECT_TRUE(platform::portal::portalRemoteDesktopAvailable(5s, address.busAddress));
    std::string error;
    auto desktop = platform::portal::PortalDesktop::open(address, error);
    ASSERT_TRUE(desktop) << error;
    EXPECT_EQ(desktop->remoteDesktopVersion(), 1u);
    desktop.reset();

    backend = platform::portal::makePortalBackend(mainQueue, platform::CommandKey::control, error,
                                                  address);
    ASSERT_TRUE(backend.has_value()) << error;
    // The start: CreateSession, SelectDevices, SelectSources and Start, answered by KDE's
    // backend at once, with KWin's one output as the stream.
    const auto asked = std::chrono::steady_clock::now();
    std::optional<platform::ShareableContent> content;
    backend->displays->getShareableContent(
        [&](platform::ShareableContent c) { content = std::move(c); });
    ASSERT_TRUE(waitFor([&] { return content.has_value(); }, 60s));
    ASSERT_TRUE(std::holds_alternative<std::vector<Display>>(*content))
        << std::get<CaptureError>(*content).description;
    std::cout << "KDE portal session started in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - asked)
                     .count()
              << " ms\n";
    const auto displays = std::get<std::vector<Display>>(*content);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].width, 1920);
    EXPECT_EQ(displays[0].height, 1080);
    const std::string log = kdeLog();
    for (const char* step : {"CreateSession called", "SelectDevices called", "SelectSource called",
                             "Start called", "start streaming"}) {
        EXPECT_NE(log.find(step), std::string::npos) << step;
    }
    EXPECT_FALSE(fs::exists(address.tokenFile));

    // Input through KDE's portal, into KWin's fake input: the pointer goes where it is sent.
    const platform::EventPoint targets[] = {{300, 200}, {1500, 900}};
    for (const auto& target : targets) {
        auto event =
            backend->input->createMouseEvent(InputEventType::mouseMoved, target, MouseButton::left);
        ASSERT_TRUE(event);
        backend->input->post(*event);
        std::optional<platform::EventPoint> cursor;
        EXPECT_TRUE(waitFor(
            [&] {
                cursor = kwin_test::kwinCursor();
                return cursor && std::abs(cursor->x - target.x) < 1 &&
                       std::abs(cursor->y - target.y) < 1;
            },
            10s))
            << "KWin has the pointer at "
            << (cursor ? std::to_string(cursor->x) + ", " + std::to_string(cursor->y) : "?");
    }

    // Stopping closes the portal's session: KDE's backend hears the Close and ends its cast.
    backend.reset();
    EXPECT_TRUE(waitFor([&] { return kdeLog().find("\"Close\"") != std::string::npos; }, 10s))
        << kdeLog();
}

// KDE's backend gone before the start (it crashed, say): the frontend cannot reach it, and
// the start ends at once with the portal's reason, nothing half made.
TEST_F(KdePortalTest, AStartWithoutKdesBackendEndsWithTheReason) {
    std::string pid = readFile(folder / "kde.pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
    // Gone, its bus name with it, once it has exited (a zombie until the runner reaps it).
    const fs::path status = "/proc/" + std::to_string(std::stoi(pid)) + "/status";
    ASSERT_TRUE(waitFor([&] {
        const std::string text = readFile(status);
        return text.empty() || text.find("(zombie)") != std::string::npos;
    }));
    std::string error;
    backend = platform::portal::makePortalBackend(mainQueue, platform::CommandKey::control, error,
                                                  address);
    ASSERT_TRUE(backend.has_value()) << error;
    std::optional<platform::ShareableContent> content;
    backend->displays->getShareableContent(
        [&](platform::ShareableContent c) { content = std::move(c); });
    ASSERT_TRUE(waitFor([&] { return content.has_value(); }, 30s));
    ASSERT_TRUE(std::holds_alternative<CaptureError>(*content));
    const std::string reason = std::get<CaptureError>(*content).description;
    std::cout << "without KDE's backend: " << reason << "\n";
    // Not "the dialog was closed": no dialog came, the frontend ended the first step.
    EXPECT_EQ(reason,
              "The desktop portal could not start screen sharing: CreateSession ended with "
              "response 2.");
    EXPECT_FALSE(backend->displays->displayBounds(1).has_value());
}

// The built host, as the user and as private as it keeps itself, chooses the portal by the
// user's preference in the KWin session, starts sharing through KDE's portal and stops
// cleanly on TERM, closing the portal's session.
TEST_F(KdePortalTest, TheHostSharesThroughKdesPortalAndClosesItsSessionWhenStopped) {
    const fs::path home = folder / "home";
    const fs::path runtime = folder / "host-runtime";
    fs::create_directories(home / ".config" / "deskling-host");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(home / ".config" / "deskling-host" / "user-defaults.json")
        << R"({"Ferrowick.desktopBackend": "portal"})";
    const fs::path output = folder / "host.out";
    // Made before the fork: the child of a process with threads must not allocate.
    const std::string variables[] = {
        "PATH=" + env("PATH"),
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "DBUS_SESSION_BUS_ADDRESS=" + address.busAddress,
        "XDG_SESSION_TYPE=wayland",
        "WAYLAND_DISPLAY=" + env("DESKLING_KWIN_WAYLAND_DISPLAY"),
        "PIPEWIRE_REMOTE=" + address.pipewireRemote,
    };
    std::vector<char*> envp;
    for (const auto& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execle(DESKLING_HOST_PROGRAM, DESKLING_HOST_PROGRAM, "--headless",
                 static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    const bool sharing = waitFor(
        [&] { return readFile(output).find("Status: Scan the QR") != std::string::npos; }, 60s);
    ::kill(host, SIGTERM);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(host, &status, WNOHANG) == host; }, 15s);
    if (!ended) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
    }
    const std::string text = readFile(output);
    EXPECT_TRUE(sharing) << text;
    EXPECT_NE(text.find("desktop portal"), std::string::npos) << text;
    EXPECT_TRUE(ended) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    const std::string log = kdeLog();
    EXPECT_NE(log.find("Start called"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Close\""), std::string::npos) << log;
}

}  // namespace
}  // namespace deskling
