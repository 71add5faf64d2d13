// The KWin backend against a headless KWin: the interfaces bound through a desktop file (not
// through KWin's switch that lifts its checks), the screen cast made and negotiated, and the
// pointer read back through a KWin script. KWin 5.27's virtual backend never sends a
// frame of its screen casts, so frame content is left to the PipeWire worker's tests on GNOME.
#include "manual_queue.h"
#include "platform/kwin/kwin_backend.h"
#include "platform/kwin/kwin_connection.h"
#include "platform/kwin/kwin_input_events.h"
#include "platform/serial_queue.h"
#include "kwin_script.h"
#include "wayland_test_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>

namespace deskling {
namespace {

using kwin_test::env;
using kwin_test::kwinCursor;
using kwin_test::quoted;
using kwin_test::readFile;
using kwin_test::run;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::EventPoint;
using platform::InputEventType;
using platform::MouseButton;

class KWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket = env("DESKLING_KWIN_WAYLAND_DISPLAY");
        if (socket.empty()) {
            GTEST_SKIP() << "no headless KWin: DESKLING_KWIN_WAYLAND_DISPLAY is not set "
                            "(scripts/test starts one)";
        }
        kwin_test::installDesktopFile(env("DESKLING_KWIN_DATA_HOME"),
                                      platform::kwin::ownExecutable() + " --gtest_brief=1",
                                      "deskling-kwin-backend-test");
        address = {socket, env("DESKLING_KWIN_RUNTIME_DIR") + "/pipewire-0"};
    }

    std::optional<platform::DesktopBackend> backend() {
        std::string error;
        auto made = platform::kwin::makeKWinBackend(mainQueue, platform::CommandKey::control,
                                                    error, address);
        EXPECT_TRUE(made) << error;
        return made;
    }

    std::vector<platform::Display> displays(platform::DisplayService& service) {
        std::optional<platform::ShareableContent> content;
        service.getShareableContent([&](platform::ShareableContent c) { content = std::move(c); });
        mainQueue.runUntilIdle();
        if (!content || !std::holds_alternative<std::vector<platform::Display>>(*content)) {
            ADD_FAILURE() << "no displays";
            return {};
        }
        return std::get<std::vector<platform::Display>>(*content);
    }

    std::string socket;
    platform::kwin::KWinAddress address;
    testing::ManualQueue mainQueue;
};

TEST_F(KWinTest, GrantsTheInterfacesThroughTheDesktopFileToAProcessThatIsNotDumpable) {
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    EXPECT_TRUE(platform::kwin::isKWin(socket));
    auto made = backend();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "KDE Plasma (KWin)");
    const auto list = displays(*made->displays);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].height, 1080);
    const auto main = made->displays->mainDisplayID();
    ASSERT_TRUE(main);
    EXPECT_EQ(*main, list[0].displayID);
    const auto bounds = made->displays->displayBounds(*main);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->width, 1920);
    EXPECT_TRUE(made->displays->preflightScreenCaptureAccess());
    EXPECT_EQ(made->displays->screenCaptureProblem(), platform::AccessProblem{});
    EXPECT_TRUE(made->input->preflightPostEventAccess());
    std::string error;
    auto connection = platform::kwin::KWinConnection::open(socket, error);
    ASSERT_TRUE(connection) << error;
    EXPECT_TRUE(connection->fakeInput());
    EXPECT_TRUE(connection->screencast());
    EXPECT_TRUE(connection->keystate());
    // Shown to KWin only while connecting: the process is private again.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// A KWin of the test's own, with no desktop file for this program.
class PrivateKWin {
public:
    PrivateKWin() {
        char pattern[] = "/tmp/deskling-kwin-test.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        const std::string runner = env("DESKLING_KWIN_RUNNER");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execl(runner.c_str(), runner.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(fs::path(dir_) / "runtime" / "wayland-0") &&
                platform::kwin::isKWin(socket())) {
                started_ = true;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    ~PrivateKWin() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] std::string socket() const { return dir_ + "/runtime/wayland-0"; }
    [[nodiscard]] std::string log() const { return readFile(fs::path(dir_) / "kwin.log"); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST_F(KWinTest, AKWinThatWithholdsTheInterfacesGetsTheSentenceNamingTheDesktopFile) {
    PrivateKWin kwin;
    ASSERT_TRUE(kwin.started()) << kwin.log();
    std::string error;
    auto made = platform::kwin::makeKWinBackend(mainQueue, platform::CommandKey::control, error,
                                                {kwin.socket(), {}});
    EXPECT_FALSE(made);
    for (const std::string& part :
         // A program outside libexec is a headless host: the hidden entry names it.
         {std::string("share/applications/com.deskling.host.headless.desktop"),
          "Exec=" + platform::kwin::ownExecutable(),
          std::string("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,"
                      "org_kde_kwin_keystate,zkde_screencast_unstable_v1")}) {
        EXPECT_NE(error.find(part), std::string::npos) << part << " is not in: " << error;
    }
    // Still KWin, so the choice of desktop comes here and the user reads this sentence.
    EXPECT_TRUE(platform::kwin::isKWin(kwin.socket()));
}

// Collects a stream's end, if it comes.
class StreamEnd final : public platform::StreamOutput, public platform::StreamDelegate {
public:
    void didOutputSampleBuffer(const platform::SampleBuffer&, platform::StreamOutputType) override {}
    void didStopWithError(const platform::CaptureError& error) override {
        std::lock_guard lock(mutex);
        ended = error.description;
    }
    std::mutex mutex;
    std::optional<std::string> ended;
};

// The format PipeWire settled on for this program's stream node, from pw-dump.
std::optional<std::pair<int, int>> negotiatedSize(const std::string& runtimeDir) {
    const auto [status, output] =
        run("PIPEWIRE_REMOTE=" + quoted(runtimeDir + "/pipewire-0") + " pw-dump 2>/dev/null");
    if (status != 0) return std::nullopt;
    const auto objects = nlohmann::json::parse(output, nullptr, false);
    if (!objects.is_array()) return std::nullopt;
    for (const auto& object : objects) {
        const auto props = object.value("info", nlohmann::json::object())
                               .value("props", nlohmann::json::object());
        if (object.value("type", "") != "PipeWire:Interface:Node" ||
            props.value("media.name", "") != "deskling-host") {
            continue;
        }
        const auto formats = object["info"].value("params", nlohmann::json::object())
                                 .value("Format", nlohmann::json::array());
        for (const auto& format : formats) {
            if (format.contains("size")) {
                return std::pair{format["size"].value("width", 0),
                                 format["size"].value("height", 0)};
            }
        }
    }
    return std::nullopt;
}

TEST_F(KWinTest, TheScreenCastIsMadeAndItsFormatNegotiated) {
    auto made = backend();
    ASSERT_TRUE(made);
    const auto list = displays(*made->displays);
    ASSERT_FALSE(list.empty());
    platform::StreamConfiguration configuration;
    configuration.width = 960;
    configuration.height = 540;
    configuration.minimumFrameInterval = {1, 30};
    auto end = std::make_shared<StreamEnd>();
    auto stream = made->screenCapture->makeStream({list[0], {}}, configuration, end);
    ASSERT_FALSE(stream->addStreamOutput(end, platform::StreamOutputType::screen,
                                         std::make_shared<platform::SerialQueue>("kwin test")));
    std::optional<std::optional<platform::CaptureError>> started;
    stream->startCapture([&](std::optional<platform::CaptureError> e) { started = std::move(e); });
    ASSERT_TRUE(started && !started->has_value())
        << (started && *started ? (*started)->description : "no answer");

    std::optional<std::pair<int, int>> size;
    for (int i = 0; i < 100 && !size; ++i) {
        std::this_thread::sleep_for(100ms);
        size = negotiatedSize(env("DESKLING_KWIN_RUNTIME_DIR"));
    }
    ASSERT_TRUE(size) << "no format was negotiated for the stream's node";
    // The output's whole picture, at its mode's size; the composer scales it.
    EXPECT_EQ(*size, std::pair(1920, 1080));
    // The pointer goes to the stream as metadata: moving it while the cast runs is safe (in
    // embedded mode KWin 5.27's virtual backend crashes at the first motion).
    for (const EventPoint p : {EventPoint{100, 100}, EventPoint{800, 600}}) {
        auto event = made->input->createMouseEvent(InputEventType::mouseMoved, p, MouseButton::left);
        ASSERT_TRUE(event);
        made->input->post(*event);
    }
    EXPECT_EQ(kwinCursor(), (EventPoint{800, 600}));
    EXPECT_TRUE(platform::kwin::isKWin(socket));
    {
        std::lock_guard lock(end->mutex);
        EXPECT_FALSE(end->ended) << *end->ended;
    }
    std::optional<std::optional<platform::CaptureError>> stopped;
    stream->stopCapture([&](std::optional<platform::CaptureError> e) { stopped = std::move(e); });
    for (int i = 0; i < 50 && !stopped; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(stopped && !stopped->has_value());
}

TEST_F(KWinTest, ThePointerGoesWhereItWasSent) {
    auto made = backend();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->input->preflightPostEventAccess());
    // KWin's cursor position is in whole logical pixels.
    for (const EventPoint p : {EventPoint{300, 200}, EventPoint{1500, 900}, EventPoint{0, 0},
                               EventPoint{1919, 1079}}) {
        auto event = made->input->createMouseEvent(InputEventType::mouseMoved, p, MouseButton::left);
        ASSERT_TRUE(event);
        made->input->post(*event);
        std::optional<EventPoint> at;
        for (int i = 0; i < 20; ++i) {
            at = kwinCursor();
            if (at && *at == p) break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(at) << "KWin's script printed no cursor position";
        EXPECT_EQ(*at, p) << "sent " << p.x << "," << p.y << ", KWin has " << at->x << ","
                          << at->y;
    }
}

TEST_F(KWinTest, ClicksAndKeysReachTheWindowUnderThePointer) {
    std::string error;
    auto window = test::WaylandTestClient::connect(socket, error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff406080));
    auto made = backend();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->input->preflightPostEventAccess());
    // KWin's fake input device gives the seat its pointer and keyboard; the window takes them.
    ASSERT_TRUE(window->waitUntil(
        [&] { return window->seatHasPointer() && window->seatHasKeyboard(); }))
        << "pointer " << window->seatHasPointer() << ", keyboard " << window->seatHasKeyboard();
    auto post = [&](InputEventType type, EventPoint at) {
        auto event = made->input->createMouseEvent(type, at, MouseButton::left);
        ASSERT_TRUE(event);
        made->input->post(*event);
    };
    post(InputEventType::mouseMoved, {600, 400});
    post(InputEventType::mouseMoved, {640, 420});
    post(InputEventType::leftMouseDown, {640, 420});
    post(InputEventType::leftMouseUp, {640, 420});
    const bool clicked = window->waitUntil([&] { return window->buttons().size() >= 2; });
    ASSERT_TRUE(clicked) << window->buttons().size() << " button events, pointer at "
                         << (window->pointerPosition() ? "some point" : "none")
                         << "; KWin's windows: "
                         << kwin_test::kwinScript("workspace.clientList().map(c => c.caption + ' ' + "
                                       "c.x + ',' + c.y + ' ' + c.width + 'x' + c.height)"
                                       ".join('; ')")
                                .value_or("(no answer)");
    EXPECT_EQ(window->buttons()[0].button, std::uint32_t(BTN_LEFT));
    EXPECT_TRUE(window->buttons()[0].pressed);
    EXPECT_FALSE(window->buttons()[1].pressed);

    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }))
        << "the window never got the keyboard";
    window->clearInput();
    // Device key codes: a, then Shift+a, pressed by evdev code; KWin's keymap makes the symbols.
    constexpr std::uint16_t kKeyA = 0, kShift = 56;
    auto key = [&](std::uint16_t code, bool down) {
        auto event = made->input->createKeyboardEvent(code, down);
        ASSERT_TRUE(event);
        made->input->post(*event);
    };
    key(kKeyA, true);
    key(kKeyA, false);
    auto shift = made->input->createKeyboardEvent(kShift, true);
    ASSERT_TRUE(shift);
    shift->setType(InputEventType::flagsChanged);
    shift->setFlags(platform::EventFlag::shift);
    made->input->post(*shift);
    key(kKeyA, true);
    key(kKeyA, false);
    shift->setFlags(0);
    made->input->post(*shift);
    ASSERT_TRUE(window->waitUntil([&] { return window->keys().size() >= 6; }))
        << window->keys().size() << " key events";
    std::vector<std::uint32_t> pressed;
    for (const auto& k : window->keys()) {
        if (k.pressed) pressed.push_back(k.keysym);
    }
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{XKB_KEY_a, XKB_KEY_Shift_L, XKB_KEY_A}));
}

TEST_F(KWinTest, CapsLockTurnedOnHereIsNotTurnedOffByTheDevice) {
    std::string error;
    auto window = test::WaylandTestClient::connect(socket, error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(window->showWindow(0xff406080));
    constexpr std::uint16_t kKeyA = 0, kCapsLock = 57;
    // Caps Lock pressed at the computer (another fake input device, as a keyboard would be).
    platform::kwin::KWinInputEvents local(socket);
    ASSERT_TRUE(local.preflightPostEventAccess()) << local.problem();
    ASSERT_TRUE(window->waitUntil([&] { return window->seatHasKeyboard(); }));
    auto press = [](platform::InputEvents& input, std::uint16_t code) {
        for (const bool down : {true, false}) {
            auto event = input.createKeyboardEvent(code, down);
            ASSERT_TRUE(event);
            input.post(*event);
        }
    };
    press(local, kCapsLock);

    auto made = backend();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->input->preflightPostEventAccess());
    ASSERT_TRUE(window->waitUntil([&] { return window->hasKeyboardFocus(); }));
    window->clearInput();
    // The device says Caps Lock is on: it is already, so nothing is pressed for it.
    auto flags = made->input->createKeyboardEvent(kCapsLock, true);
    ASSERT_TRUE(flags);
    flags->setType(InputEventType::flagsChanged);
    flags->setFlags(platform::EventFlag::alphaShift);
    made->input->post(*flags);
    press(*made->input, kKeyA);
    const bool typed = window->waitUntil([&] {
        for (const auto& k : window->keys()) {
            if (k.pressed && (k.keysym == XKB_KEY_a || k.keysym == XKB_KEY_A)) return true;
        }
        return false;
    });
    std::vector<std::uint32_t> pressed;
    for (const auto& k : window->keys()) {
        if (k.pressed) pressed.push_back(k.keysym);
    }
    // Caps Lock off again for the tests after this one.
    press(local, kCapsLock);
    ASSERT_TRUE(typed);
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{XKB_KEY_A});
}

}  // namespace
}  // namespace deskling
