// The Mutter backend against a real headless Mutter (scripts/services/40-mutter.sh), with a
// Wayland client in it that paints and records the input it receives.
#include "manual_queue.h"
#include "platform/mutter/mutter_backend.h"
#include "platform/serial_queue.h"
#include "wayland_test_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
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
using platform::mutter::MutterAddress;
using test::WaylandTestClient;

constexpr std::uint32_t kBackground = 0xff808080;
constexpr std::uint32_t kRed = 0xffd02020;
constexpr std::uint32_t kLeftButton = 0x110;
constexpr std::uint32_t kRightButton = 0x111;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One frame as the stream handed it over, copied.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // BGRA, rows width * 4 apart
    std::optional<std::vector<platform::DirtyRect>> dirtyRects;

    std::uint32_t rgb(int x, int y) const {
        const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
};

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 12) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
            return false;
        }
    }
    return true;
}

// Collects frames and the stream's end.
class Collector final : public platform::StreamOutput, public platform::StreamDelegate {
public:
    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        if (!sample.imageBuffer) return;
        const platform::PixelBuffer& b = *sample.imageBuffer;
        Frame frame{b.width, b.height, {}, sample.dirtyRects};
        frame.pixels.resize(std::size_t(b.width) * b.height * 4);
        for (int y = 0; y < b.height; ++y) {
            std::memcpy(frame.pixels.data() + std::size_t(y) * b.width * 4,
                        b.data + std::size_t(y) * b.bytesPerRow, std::size_t(b.width) * 4);
        }
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
    }
    void didStopWithError(const CaptureError& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error.description);
    }
    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::optional<Frame> frame(std::size_t index) {
        std::lock_guard lock(mutex);
        if (index >= frames.size()) return std::nullopt;
        return frames[index];
    }
    std::vector<std::string> errorList() {
        std::lock_guard lock(mutex);
        return errors;
    }

private:
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<std::string> errors;
};

class MutterBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        busAddress = environment("DESKLING_MUTTER_BUS_ADDRESS");
        runtimeDir = environment("DESKLING_MUTTER_RUNTIME_DIR");
        if (busAddress.empty() || runtimeDir.empty()) {
            GTEST_SKIP() << "no headless Mutter: DESKLING_MUTTER_BUS_ADDRESS is not set "
                            "(scripts/test starts one)";
        }
        std::string error;
        backend = platform::mutter::makeMutterBackend(
            mainQueue, platform::CommandKey::control,
            MutterAddress{busAddress, runtimeDir + "/pipewire-0"}, error);
        ASSERT_TRUE(backend.has_value()) << error;
        EXPECT_EQ(backend->name, "GNOME (Mutter)");
        client = WaylandTestClient::connect(environment("DESKLING_MUTTER_WAYLAND_DISPLAY"), error);
        ASSERT_TRUE(client) << error;
        ASSERT_TRUE(client->showWindow(kBackground));
    }

    // Turns the main queue and the client until `done` holds or the time is up.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            mainQueue.runUntilIdle();
            if (client) client->dispatchPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    Display mainDisplay() {
        std::optional<platform::ShareableContent> content;
        backend->displays->getShareableContent(
            [&](platform::ShareableContent c) { content = std::move(c); });
        mainQueue.runUntilIdle();
        EXPECT_TRUE(content && std::holds_alternative<std::vector<Display>>(*content));
        const auto id = backend->displays->mainDisplayID();
        EXPECT_TRUE(id.has_value());
        if (content && std::holds_alternative<std::vector<Display>>(*content) && id) {
            for (const Display& d : std::get<0>(*content)) {
                if (d.displayID == *id) return d;
            }
        }
        ADD_FAILURE() << "no main display";
        return {};
    }

    std::shared_ptr<platform::ScreenStream> startStream(bool showsCursor, int width = 960,
                                                        int height = 540) {
        platform::StreamConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        configuration.queueDepth = 3;
        configuration.showsCursor = showsCursor;
        auto stream = backend->screenCapture->makeStream({mainDisplay(), {}}, configuration,
                                                         collector);
        EXPECT_FALSE(stream->addStreamOutput(collector, platform::StreamOutputType::screen,
                                             sampleQueue));
        std::optional<std::optional<CaptureError>> outcome;
        stream->startCapture([&](std::optional<CaptureError> e) { outcome = std::move(e); });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome && !outcome->has_value())
            << (outcome && *outcome ? (*outcome)->description : "");
        return stream;
    }

    // Waits for a frame after the first `from` that satisfies `check`.
    std::optional<Frame> waitForFrame(const std::function<bool(const Frame&)>& check,
                                      std::size_t from = 0) {
        std::optional<Frame> found;
        std::size_t seen = from;
        waitFor([&] {
            for (; seen < collector->frameCount(); ++seen) {
                auto frame = collector->frame(seen);
                if (frame && check(*frame)) {
                    found = std::move(frame);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Waits until a second passes without a frame.
    bool waitForQuiet() {
        std::size_t count = collector->frameCount();
        auto quietSince = std::chrono::steady_clock::now();
        return waitFor([&] {
            if (collector->frameCount() != count) {
                count = collector->frameCount();
                quietSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quietSince > 1s;
        });
    }

    // How many remote desktop sessions Mutter has, from its object tree.
    int remoteDesktopSessions() {
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus == nullptr) return -1;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop/Session",
            "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        int sessions = -1;
        if (reply != nullptr) {
            const gchar* xml = nullptr;
            g_variant_get(reply, "(&s)", &xml);
            sessions = 0;
            for (const char* at = xml; (at = std::strstr(at, "<node name=")) != nullptr; ++at) {
                ++sessions;
            }
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return sessions;
    }

    // Posts a pointer event at `location` in desktop coordinates.
    void post(InputEventType type, EventPoint location, MouseButton button = MouseButton::left) {
        auto event = backend->input->createMouseEvent(type, location, button);
        ASSERT_TRUE(event);
        backend->input->post(*event);
    }

    // Input goes through the backend's session, made in the background at the start. Mutter
    // places the first moves of a new session's pointer only roughly: wait until one lands.
    void waitForInput() {
        ASSERT_TRUE(waitFor([&] {
            post(InputEventType::mouseMoved, {5, 5});
            auto p = client->pointerPosition();
            return p && std::abs(p->x - 5) < 0.5 && std::abs(p->y - 5) < 0.5;
        }));
    }



    std::string busAddress;
    std::string runtimeDir;
    testing::ManualQueue mainQueue;
    std::optional<platform::DesktopBackend> backend;
    std::unique_ptr<WaylandTestClient> client;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    std::shared_ptr<platform::SerialQueue> sampleQueue =
        std::make_shared<platform::SerialQueue>("mutter test samples");
};

TEST_F(MutterBackendTest, ListsTheVirtualMonitorAsTheMainDisplay) {
    const Display main = mainDisplay();
    EXPECT_EQ(main.width, 1920);
    EXPECT_EQ(main.height, 1080);
    EXPECT_NE(main.displayID, 0u);
    const auto bounds = backend->displays->displayBounds(main.displayID);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(*bounds, (platform::DisplayBounds{0, 0, 1920, 1080}));
    EXPECT_FALSE(backend->displays->displayBounds(main.displayID + 1).has_value());
    EXPECT_TRUE(backend->displays->preflightScreenCaptureAccess());
    EXPECT_TRUE(backend->input->preflightPostEventAccess());
    EXPECT_EQ(backend->displays->screenCaptureProblem(), platform::AccessProblem{});
}

TEST_F(MutterBackendTest, FramesShowAChangeWhereItWasDrawnAndNothingWhileQuiet) {
    // Input makes a session with the cursor drawn; a stream without it replaces that session.
    waitForInput();
    auto stream = startStream(false);
    EXPECT_TRUE(waitFor([&] { return remoteDesktopSessions() == 1; }))
        << remoteDesktopSessions() << " sessions";
    // The first frame shows the window as it is.
    ASSERT_TRUE(waitForFrame([](const Frame& f) { return near(f.rgb(480, 270), 0x808080); }));
    ASSERT_TRUE(waitForQuiet());
    const std::size_t before = collector->frameCount();
    std::this_thread::sleep_for(1s);
    mainQueue.runUntilIdle();
    EXPECT_EQ(collector->frameCount(), before) << "a quiet screen sends nothing";

    // 400 x 300 at (200, 100) on the display is (100, 50) to (300, 200) in 960 x 540 frames.
    client->paintRect(200, 100, 400, 300, kRed);
    auto changed = waitForFrame(
        [](const Frame& f) { return near(f.rgb(200, 125), 0xd02020); }, before);
    const auto last = collector->frame(collector->frameCount() - 1);
    ASSERT_TRUE(changed) << "no frame showed the change; the last of " << collector->frameCount()
                         << " shows " << std::hex << (last ? last->rgb(200, 125) : 0)
                         << " there and " << (last ? last->rgb(700, 400) : 0) << " away from it";
    // Only what changed is marked, whether Mutter says what changed or not.
    ASSERT_TRUE(changed->dirtyRects.has_value());
    for (const platform::DirtyRect& r : *changed->dirtyRects) {
        EXPECT_TRUE(r.x >= 90 && r.y >= 40 && r.x + r.width <= 310 && r.y + r.height <= 210)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    EXPECT_TRUE(near(changed->rgb(102, 52), 0xd02020));
    EXPECT_TRUE(near(changed->rgb(297, 197), 0xd02020));
    EXPECT_TRUE(near(changed->rgb(95, 125), 0x808080));
    EXPECT_TRUE(near(changed->rgb(305, 125), 0x808080));
    EXPECT_TRUE(near(changed->rgb(200, 45), 0x808080));
    EXPECT_TRUE(near(changed->rgb(200, 205), 0x808080));
    EXPECT_TRUE(near(changed->rgb(700, 400), 0x808080));
    stream->stopCapture(nullptr);
    EXPECT_TRUE(collector->errorList().empty());
    // Nothing shared, nothing for GNOME to show as shared.
    EXPECT_TRUE(waitFor([&] { return remoteDesktopSessions() == 0; }));
}

TEST_F(MutterBackendTest, TheCursorAppearsWhereThePointerIs) {
    waitForInput();
    // A Wayland client draws its own cursor, and the test client draws none: the pointer is
    // shown over the desktop, with Mutter's own cursor, once the window is gone.
    client.reset();
    auto stream = startStream(true);
    // Frames are half the display's size: the pointer at (800, 600) shows near (400, 300).
    post(InputEventType::mouseMoved, {800, 600});
    const auto showsCursor = [](const Frame& f) {
        const std::uint32_t desktop = f.rgb(100, 100);
        for (int y = 298; y < 316; ++y) {
            for (int x = 398; x < 412; ++x) {
                if (!near(f.rgb(x, y), desktop, 40)) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitForFrame(showsCursor)) << "no frame showed the cursor";
}

TEST_F(MutterBackendTest, PointerMovesLandWhereTheyShould) {
    waitForInput();
    const auto bounds = backend->displays->displayBounds(mainDisplay().displayID);
    ASSERT_TRUE(bounds);
    struct Case {
        EventPoint location;
        EventPoint expected;  // in window pixels: the window fills the display
    };
    const Case cases[] = {
        {{bounds->minX() + 100, bounds->minY() + 50}, {100, 50}},
        {{bounds->midX(), bounds->midY()}, {960, 540}},
        {{bounds->maxX() - 1, bounds->maxY() - 1}, {1919, 1079}},
        // Beyond the display: held at its edge.
        {{bounds->maxX() + 500, bounds->minY() - 300}, {1919, 0}},
    };
    for (const Case& c : cases) {
        post(InputEventType::mouseMoved, c.location);
        const bool arrived = waitFor([&] {
            auto p = client->pointerPosition();
            return p && std::abs(p->x - c.expected.x) <= 1 && std::abs(p->y - c.expected.y) <= 1;
        });
        auto p = client->pointerPosition();
        EXPECT_TRUE(arrived) << "posted at " << c.location.x << "," << c.location.y
                             << ", the client saw " << (p ? p->x : -1) << "," << (p ? p->y : -1);
        EXPECT_EQ(backend->input->pointerLocation(), c.location);
    }
}

TEST_F(MutterBackendTest, ClicksReachTheClient) {
    waitForInput();
    client->clearInput();
    post(InputEventType::leftMouseDown, {300, 300});
    post(InputEventType::leftMouseUp, {300, 300});
    post(InputEventType::rightMouseDown, {300, 300}, MouseButton::right);
    post(InputEventType::rightMouseUp, {300, 300}, MouseButton::right);
    ASSERT_TRUE(waitFor([&] { return client->buttons().size() >= 4; }));
    const auto& b = client->buttons();
    EXPECT_EQ(b[0].button, kLeftButton);
    EXPECT_TRUE(b[0].pressed);
    EXPECT_EQ(b[1].button, kLeftButton);
    EXPECT_FALSE(b[1].pressed);
    EXPECT_EQ(b[2].button, kRightButton);
    EXPECT_TRUE(b[2].pressed);
    EXPECT_EQ(b[3].button, kRightButton);
    EXPECT_FALSE(b[3].pressed);
}

TEST_F(MutterBackendTest, AKeyStrokeWithShiftTypesTheCapital) {
    waitForInput();
    ASSERT_TRUE(waitFor([&] { return client->hasKeyboardFocus(); }));
    client->clearInput();
    auto& input = *backend->input;
    constexpr std::uint16_t kA = 0;         // the device's key code of the A position
    constexpr std::uint16_t kShift = 56;
    auto flags = input.createKeyboardEvent(kShift, true);
    ASSERT_TRUE(flags);
    flags->setType(InputEventType::flagsChanged);
    flags->setFlags(platform::EventFlag::shift);
    input.post(*flags);
    input.post(*input.createKeyboardEvent(kA, true));
    input.post(*input.createKeyboardEvent(kA, false));
    flags->setFlags(0);
    input.post(*flags);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& key : client->keys()) {
            if (key.keysym == 'A' && key.pressed) return true;
        }
        return false;
    })) << "the client saw " << client->keys().size() << " key events";
}

TEST_F(MutterBackendTest, ScrollingBecomesWheelClicks) {
    waitForInput();
    post(InputEventType::mouseMoved, {400, 300});
    const struct {
        const char* name;
        std::vector<std::array<std::int32_t, 3>> deltas;  // unit, wheel1, wheel2
        std::int32_t vertical;                           // clicks, positive down
        std::int32_t horizontal;                         // clicks, positive right
    } cases[] = {
        {"two clicks of pixels up", {{0, 96, 0}}, -2, 0},
        {"a click of pixels right", {{0, 0, -48}}, 0, 1},
        {"three lines down", {{1, -3, 0}}, 3, 0},
        {"a remainder carried to the next delta", {{0, 30, 0}, {0, 30, 0}}, -1, 0},
    };
    for (const auto& c : cases) {
        client->clearInput();
        for (const auto& d : c.deltas) {
            auto event = backend->input->createScrollWheelEvent(platform::ScrollUnit(d[0]), 2,
                                                                d[1], d[2], 0);
            ASSERT_TRUE(event) << c.name;
            backend->input->post(*event);
        }
        const auto clicks = [&](std::uint32_t axis) {
            std::int32_t sum = 0;
            for (const auto& scroll : client->scrolls()) {
                if (scroll.axis == axis) sum += scroll.discrete;
            }
            return sum;
        };
        EXPECT_TRUE(waitFor([&] { return clicks(0) == c.vertical && clicks(1) == c.horizontal; }))
            << c.name << ": " << clicks(0) << " vertical, " << clicks(1) << " horizontal";
    }
}

TEST_F(MutterBackendTest, KeysPressWhatTheirPositionAndTheCommandKeyChoiceSay) {
    waitForInput();
    ASSERT_TRUE(waitFor([&] { return client->hasKeyboardFocus(); }));
    std::string error;
    auto superBackend = platform::mutter::makeMutterBackend(
        mainQueue, platform::CommandKey::super,
        MutterAddress{busAddress, runtimeDir + "/pipewire-0"}, error);
    ASSERT_TRUE(superBackend) << error;
    // Its session is made at its first input; what comes meanwhile is dropped.
    ASSERT_TRUE(waitFor([&] {
        auto move = superBackend->input->createMouseEvent(InputEventType::mouseMoved, {9, 9},
                                                          MouseButton::left);
        superBackend->input->post(*move);
        auto p = client->pointerPosition();
        return p && std::abs(p->x - 9) < 0.5 && std::abs(p->y - 9) < 0.5;
    }));
    const struct {
        const char* name;
        platform::InputEvents* input;
        std::uint16_t virtualKey;
        std::uint32_t keysym;
    } cases[] = {
        {"Return", backend->input.get(), 36, 0xff0d},
        {"Command as Control", backend->input.get(), 55, 0xffe3},
        {"right Command as right Control", backend->input.get(), 54, 0xffe4},
        // Mutter keeps a lone left Super for itself (its overlay key): the right one shows it.
        {"right Command as right Super", superBackend->input.get(), 54, 0xffec},
        {"Help as Insert", backend->input.get(), 114, 0xff63},
    };
    for (const auto& c : cases) {
        client->clearInput();
        for (bool down : {true, false}) {
            auto event = c.input->createKeyboardEvent(c.virtualKey, down);
            ASSERT_TRUE(event) << c.name;
            c.input->post(*event);
        }
        // Pressed, then released.
        const auto seen = [&](bool pressed) {
            for (const auto& key : client->keys()) {
                if (key.keysym == c.keysym && key.pressed == pressed) return true;
            }
            return false;
        };
        EXPECT_TRUE(waitFor([&] { return seen(true) && seen(false); }))
            << c.name << ": the client saw " << client->keys().size() << " key events";
    }
}

TEST_F(MutterBackendTest, WhatIsHeldIsLetGoWhenTheBackendGoes) {
    waitForInput();
    ASSERT_TRUE(waitFor([&] { return client->hasKeyboardFocus(); }));
    client->clearInput();
    post(InputEventType::leftMouseDown, {300, 300});
    auto shift = backend->input->createKeyboardEvent(56, true);
    ASSERT_TRUE(shift);
    shift->setType(InputEventType::flagsChanged);
    shift->setFlags(platform::EventFlag::shift);
    backend->input->post(*shift);
    constexpr std::uint32_t kShiftL = 0xffe1;
    ASSERT_TRUE(waitFor([&] { return !client->buttons().empty() && !client->keys().empty(); }));
    backend.reset();
    EXPECT_TRUE(waitFor([&] {
        const auto& b = client->buttons();
        const auto& k = client->keys();
        return b.size() == 2 && !b.back().pressed && b.back().button == kLeftButton &&
               k.size() == 2 && !k.back().pressed && k.back().keysym == kShiftL;
    })) << "buttons " << client->buttons().size() << ", keys " << client->keys().size();
}

TEST(MutterBackendAbsent, NoMutterGivesOneSentence) {
    testing::ManualQueue queue;
    std::string error;
    auto backend = platform::mutter::makeMutterBackend(
        queue, platform::CommandKey::control,
        MutterAddress{"unix:path=/nonexistent/deskling-bus", ""}, error);
    EXPECT_FALSE(backend.has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::mutter::mutterRemoteDesktopAvailable(2s, "unix:path=/nonexistent/bus"));
    const std::string bus = environment("DESKLING_MUTTER_BUS_ADDRESS");
    if (!bus.empty()) {
        EXPECT_TRUE(platform::mutter::mutterRemoteDesktopAvailable(2s, bus));
    }
}

// A Mutter of the test's own, killed while the stream runs.
TEST(MutterBackendLost, ALostCompositorEndsTheStreamWithASentence) {
    const std::string runner = environment("DESKLING_MUTTER_RUNNER");
    if (runner.empty()) {
        GTEST_SKIP() << "no Mutter runner: DESKLING_MUTTER_RUNNER is not set (scripts/test sets it)";
    }
    char pattern[] = "/tmp/deskling-mutter-lost.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const pid_t runnerPid = fork();
    ASSERT_GE(runnerPid, 0);
    if (runnerPid == 0) {
        execl(runner.c_str(), runner.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto cleanUp = [&] {
        kill(runnerPid, SIGTERM);
        waitpid(runnerPid, nullptr, 0);
        std::filesystem::remove_all(dir);
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::string bus;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream file(dir / "bus-address");
        if (std::getline(file, bus) && !bus.empty() &&
            platform::mutter::mutterRemoteDesktopAvailable(2s, bus)) {
            break;
        }
        bus.clear();
        std::this_thread::sleep_for(100ms);
    }
    if (bus.empty()) {
        cleanUp();
        FAIL() << "the test's own Mutter did not start";
    }

    testing::ManualQueue queue;
    std::string error;
    auto backend = platform::mutter::makeMutterBackend(
        queue, platform::CommandKey::control,
        MutterAddress{bus, (dir / "runtime" / "pipewire-0").string()}, error);
    ASSERT_TRUE(backend.has_value()) << error;
    auto collector = std::make_shared<Collector>();
    auto sampleQueue = std::make_shared<platform::SerialQueue>("lost mutter samples");
    platform::StreamConfiguration configuration;
    configuration.width = 640;
    configuration.height = 360;
    const auto id = backend->displays->mainDisplayID();
    ASSERT_TRUE(id);
    auto stream = backend->screenCapture->makeStream({{*id, 1920, 1080}, {}}, configuration,
                                                     collector);
    ASSERT_FALSE(stream->addStreamOutput(collector, platform::StreamOutputType::screen,
                                         sampleQueue));
    std::optional<CaptureError> startError;
    stream->startCapture([&](std::optional<CaptureError> e) { startError = std::move(e); });
    ASSERT_FALSE(startError) << startError->description;
    const auto waitUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    EXPECT_TRUE(waitUntil([&] { return collector->frameCount() > 0; }));

    std::ifstream pidFile(dir / "mutter.pid");
    pid_t mutter = 0;
    ASSERT_TRUE(pidFile >> mutter);
    kill(mutter, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !collector->errorList().empty(); }))
        << "the stream did not end";
    const auto errors = collector->errorList();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_GT(errors.front().size(), 10u);
    EXPECT_EQ(errors.front().back(), '.') << errors.front();
    std::cout << "the stream ended with: " << errors.front() << "\n";
    EXPECT_TRUE(waitUntil([&] { return !backend->displays->preflightScreenCaptureAccess(); }));
    EXPECT_FALSE(backend->input->preflightPostEventAccess());
    // Killing Mutter may also end the bus it ran on, depending on which is noticed first.
    const platform::AccessProblem gone{platform::AccessText::gnomeNotAnswering, true};
    const platform::AccessProblem busGone{platform::AccessText::sessionBusClosed, false};
    for (const auto& problem :
         {backend->displays->screenCaptureProblem(), backend->input->postEventProblem()}) {
        EXPECT_TRUE(problem == gone || problem == busGone) << problem.cause;
    }
    stream.reset();
    backend.reset();
    cleanUp();
}

}  // namespace
}  // namespace deskling
