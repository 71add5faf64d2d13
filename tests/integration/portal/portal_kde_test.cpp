// The portal backend through the real xdg-desktop-portal with the real KDE portal backend
// (xdg-desktop-portal-kde), a client of the headless KWin of the test services, on a private
// bus (run-kde-portal.sh). Nothing here needs a person: KDE's portal lets a program outside a
// sandbox (the portal gives it an empty app id) take over input with a notification, no dialog.
#include "kwin_script.h"
#include "manual_queue.h"
#include "platform/portal/portal_backend.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace deskling
