// The portal backend through the real xdg-desktop-portal on a private bus, whose stand-in
// backend (stand_in_portal.py) answers the dialog itself and forwards to the headless Mutter of
// the test services, with a Wayland client in that Mutter that paints and records its input.
#include "platform/portal/portal_backend.h"
#include "manual_queue.h"
#include "platform/serial_queue.h"
#include "wayland_test_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using platform::CaptureError;
using platform::Display;
using platform::EventPoint;
using platform::InputEventType;
using platform::MouseButton;
using test::WaylandTestClient;

constexpr std::uint32_t kBackground = 0xff808080;
constexpr std::uint32_t kRed = 0xffd02020;
constexpr std::uint32_t kLeftButton = 0x110;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 12) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}

// The centre pixel of each frame, and the stream's end.
class Collector final : public platform::StreamOutput, public platform::StreamDelegate {
public:
    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        if (!sample.imageBuffer) return;
        const platform::PixelBuffer& b = *sample.imageBuffer;
        auto pixel = [&](int x, int y) {
            const std::uint8_t* p = b.data + std::size_t(y) * b.bytesPerRow + std::size_t(x) * 4;
            return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        };
        std::lock_guard lock(mutex);
        centres.push_back(pixel(b.width / 2, b.height / 2));
        corners.push_back(pixel(b.width / 8, b.height / 8));
    }
    void didStopWithError(const CaptureError& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error.description);
    }
    bool any(const std::function<bool(std::uint32_t centre, std::uint32_t corner)>& check) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < centres.size(); ++i) {
            if (check(centres[i], corners[i])) return true;
        }
        return false;
    }

    std::mutex mutex;
    std::vector<std::uint32_t> centres;
    std::vector<std::uint32_t> corners;
    std::vector<std::string> errors;
};

class PortalBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string mutterBus = environment("DESKLING_MUTTER_BUS_ADDRESS");
        const std::string runtimeDir = environment("DESKLING_MUTTER_RUNTIME_DIR");
        if (mutterBus.empty() || runtimeDir.empty()) {
            GTEST_SKIP() << "no headless Mutter: DESKLING_MUTTER_BUS_ADDRESS is not set "
                            "(scripts/test starts one)";
        }
        char pattern[] = "/tmp/deskling-portal-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        const std::string script = std::string(DESKLING_PORTAL_TEST_DIR) + "/run-portal.sh";
        runner = ::fork();
        ASSERT_GE(runner, 0);
        if (runner == 0) {
            ::setsid();
            ::execl("/bin/bash", "bash", script.c_str(), folder.c_str(), mutterBus.c_str(),
                    runtimeDir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(folder / "bus-address") &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(std::filesystem::exists(folder / "bus-address"))
            << "the portal did not start: " << readFile(folder / "portal.log")
            << readFile(folder / "stand-in.log");
        std::string busAddress = readFile(folder / "bus-address");
        busAddress.erase(busAddress.find_last_not_of("\n") + 1);
        address = {busAddress, runtimeDir + "/pipewire-0",
                   folder / "data" / "deskling-host" / "portal-restore-token"};
        EXPECT_TRUE(platform::portal::portalRemoteDesktopAvailable(5s, busAddress));
        std::string error;
        backend = platform::portal::makePortalBackend(mainQueue, platform::CommandKey::control,
                                                      error, address);
        ASSERT_TRUE(backend.has_value()) << error;
        EXPECT_EQ(backend->name, "Desktop portal");
        client = WaylandTestClient::connect(environment("DESKLING_MUTTER_WAYLAND_DISPLAY"), error);
        ASSERT_TRUE(client) << error;
        ASSERT_TRUE(client->showWindow(kBackground));
    }

    void TearDown() override {
        backend.reset();
        client.reset();
        if (runner > 0) {
            ::kill(-runner, SIGTERM);
            ::waitpid(runner, nullptr, 0);
        }
        if (HasFailure() && !folder.empty()) {
            std::cerr << "-- portal.log\n"
                      << readFile(folder / "portal.log") << "-- stand-in.log\n"
                      << readFile(folder / "stand-in.log");
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            mainQueue.runUntilIdle();
            if (client) client->dispatchPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    platform::ShareableContent shareableContent() {
        std::optional<platform::ShareableContent> content;
        backend->displays->getShareableContent(
            [&](platform::ShareableContent c) { content = std::move(c); });
        EXPECT_TRUE(waitFor([&] { return content.has_value(); }, 60s));
        return content ? *content : platform::ShareableContent{CaptureError{"no answer"}};
    }

    void post(InputEventType type, EventPoint location) {
        auto event = backend->input->createMouseEvent(type, location, MouseButton::left);
        ASSERT_TRUE(event);
        backend->input->post(*event);
    }

    std::filesystem::path folder;
    pid_t runner = -1;
    platform::portal::PortalAddress address;
    testing::ManualQueue mainQueue;
    std::optional<platform::DesktopBackend> backend;
    std::unique_ptr<WaylandTestClient> client;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    std::shared_ptr<platform::SerialQueue> sampleQueue =
        std::make_shared<platform::SerialQueue>("portal test samples");
};

TEST_F(PortalBackendTest, SharesRealFramesAndTakesRealInputThroughThePortal) {
    auto content = shareableContent();
    ASSERT_TRUE(std::holds_alternative<std::vector<Display>>(content))
        << std::get<CaptureError>(content).description;
    const auto displays = std::get<std::vector<Display>>(content);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].width, 1920);
    EXPECT_EQ(displays[0].height, 1080);
    EXPECT_EQ(backend->displays->mainDisplayID(), displays[0].displayID);

    platform::StreamConfiguration configuration;
    configuration.width = 960;
    configuration.height = 540;
    configuration.showsCursor = false;
    auto stream = backend->screenCapture->makeStream({displays[0], {}}, configuration, collector);
    ASSERT_FALSE(
        stream->addStreamOutput(collector, platform::StreamOutputType::screen, sampleQueue));
    std::optional<std::optional<CaptureError>> started;
    stream->startCapture([&](std::optional<CaptureError> e) { started = std::move(e); });
    ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
    ASSERT_FALSE(started->has_value()) << (*started)->description;

    // Real frames: a red square painted over the centre of the grey window (the first frame
    // may show the desktop from before the window was drawn, and a quiet screen sends no more).
    ASSERT_TRUE(waitFor([&] {
        return collector->any([](std::uint32_t, std::uint32_t) { return true; });
    })) << "no frame";
    client->paintRect(760, 440, 400, 200, kRed);
    ASSERT_TRUE(waitFor([&] {
        return collector->any([](std::uint32_t centre, std::uint32_t corner) {
            return near(centre, 0xd02020) && near(corner, 0x808080);
        });
    })) << "no frame showed the red square";

    // Real input: moves land where they should, a click and a key reach the window.
    int turns = 0;
    ASSERT_TRUE(waitFor([&] {
        // A move every 100 ms or so: the stand-in forwards each one to Mutter in turn.
        if (turns++ % 20 == 0) post(InputEventType::mouseMoved, {400, 300});
        auto p = client->pointerPosition();
        return p && std::abs(p->x - 400) < 1 && std::abs(p->y - 300) < 1;
    })) << "the pointer did not reach (400, 300)";
    client->clearInput();
    // Under the sanitizers in a full test run a click has twice reached nobody (cause not yet
    // found; alone the test always passes). As a user would, the pointer is put there and the
    // click made again every 3 s until the window has seen a press and its release.
    const auto clicked = [&] {
        const auto& b = client->buttons();
        return b.size() >= 2 && b[0].pressed && !b[1].pressed;
    };
    auto nextClick = std::chrono::steady_clock::now();
    const bool seen = waitFor(
        [&] {
            if (!clicked() && std::chrono::steady_clock::now() >= nextClick) {
                client->clearInput();
                post(InputEventType::mouseMoved, {400, 300});
                post(InputEventType::leftMouseDown, {400, 300});
                post(InputEventType::leftMouseUp, {400, 300});
                nextClick = std::chrono::steady_clock::now() + 3s;
            }
            return clicked();
        },
        30s);
    ASSERT_TRUE(seen) << "the window saw " << client->buttons().size()
                      << " button events; the pointer is "
                      << (client->pointerPosition() ? "over" : "not over") << " it";
    EXPECT_EQ(client->buttons()[0].button, kLeftButton);
    EXPECT_TRUE(client->buttons()[0].pressed);
    EXPECT_FALSE(client->buttons()[1].pressed);
    ASSERT_TRUE(waitFor([&] { return client->hasKeyboardFocus(); }));
    constexpr std::uint16_t kA = 0;  // the device's key code of the A position
    backend->input->post(*backend->input->createKeyboardEvent(kA, true));
    backend->input->post(*backend->input->createKeyboardEvent(kA, false));
    EXPECT_TRUE(waitFor([&] {
        for (const auto& key : client->keys()) {
            if (key.keysym == 'a' && key.pressed) return true;
        }
        return false;
    })) << "the client saw "
        << client->keys().size() << " key events";

    stream->stopCapture(nullptr);
    EXPECT_TRUE(collector->errors.empty());

    // What the portal was asked: keyboard and pointer, one monitor with the pointer as
    // metadata; and no kept permission from Debian 12's portal (RemoteDesktop version 1).
    const std::string calls = readFile(folder / "calls.log");
    EXPECT_NE(calls.find(R"({"method": "SelectDevices", "options": {"types": 3})"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find(R"("types": 1, "multiple": false, "cursor_mode": 4)"), std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("persist_mode"), std::string::npos) << calls;
    EXPECT_FALSE(std::filesystem::exists(address.tokenFile));
}

TEST_F(PortalBackendTest, ARefusedOrDismissedDialogEndsTheStartWithTheReason) {
    const struct {
        const char* answer;
        const char* reason;
    } cases[] = {
        {"deny", "Screen sharing was refused in the desktop portal\u2019s dialog."},
        {"cancel", "The desktop portal\u2019s dialog was closed without allowing screen sharing."},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / "answer") << c.answer;
        auto content = shareableContent();
        ASSERT_TRUE(std::holds_alternative<CaptureError>(content)) << c.answer;
        EXPECT_EQ(std::get<CaptureError>(content).description, c.reason);
        // Nothing half started: no session for input, and the next start asks again.
        EXPECT_FALSE(backend->displays->displayBounds(1).has_value()) << c.answer;
    }
    std::ofstream(folder / "answer") << "allow";
    auto content = shareableContent();
    EXPECT_TRUE(std::holds_alternative<std::vector<Display>>(content));
}

// The built host chooses the portal (after the others, or by the user's preference over an X
// session), says what its dialog is for before it appears, and ends a start whose dialog is
// refused with the reason and sharing off.
TEST_F(PortalBackendTest, TheHostChoosesThePortalAndARefusalEndsItsStartWithTheReason) {
    backend.reset();
    std::ofstream(folder / "answer") << "deny";
    const std::filesystem::path home = folder / "home";
    const std::filesystem::path runtime = folder / "host-runtime";
    std::filesystem::create_directories(home / ".config" / "deskling-host");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const struct {
        const char* session;
        const char* preference;  // the user defaults file's text, or none
    } cases[] = {
        {"wayland", nullptr},
        {"x11", R"({"Ferrowick.desktopBackend": "portal"})"},
    };
    for (const auto& c : cases) {
        const auto defaults = home / ".config" / "deskling-host" / "user-defaults.json";
        std::filesystem::remove(defaults);
        if (c.preference != nullptr) std::ofstream(defaults) << c.preference;
        const auto output = folder / "host.out";
        // Made before the fork: the child of a process with threads must not allocate.
        const std::string variables[] = {
            "PATH=" + environment("PATH"),
            "HOME=" + home.string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + address.busAddress,
            std::string("XDG_SESSION_TYPE=") + c.session,
            // Mutter's Wayland socket: not KWin, no wlroots protocols, and its remote desktop
            // is on another bus than the portal's.
            "WAYLAND_DISPLAY=" + environment("DESKLING_MUTTER_WAYLAND_DISPLAY"),
            "DISPLAY=" + environment("DISPLAY"),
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
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + 60s;
        pid_t ended = 0;
        while ((ended = ::waitpid(host, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        if (ended == 0) {
            ::kill(host, SIGKILL);
            ::waitpid(host, &status, 0);
        }
        const std::string text = readFile(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.session << "\n" << text;
        EXPECT_NE(text.find("Screen sharing was refused in the desktop portal\u2019s dialog."),
                  std::string::npos)
            << c.session << "\n"
            << text;
        EXPECT_NE(text.find("Status: Sharing is off."), std::string::npos) << text;
        // Said before the dialog: this portal (version 1) asks at every start.
        const auto notice = text.find("This desktop cannot remember the choice, so it asks at "
                                      "every start.");
        EXPECT_NE(notice, std::string::npos) << text;
        EXPECT_LT(notice, text.find("Screen sharing was refused")) << text;
    }
}

}  // namespace
}  // namespace deskling
