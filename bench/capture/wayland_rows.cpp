#include "wayland_rows.h"

#include "capture/output_size.h"
#include "capture/screen_capture.h"
#include "manual_queue.h"
#include "platform/mutter/mutter_backend.h"
#include "platform/wlroots/wlroots_backend.h"
#include "wayland_test_client.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace deskling::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Area {
    int x, y, width, height;
};

Area changedArea(const WaylandCase& change, int width, int height) {
    const int w = int(std::lround(width * change.widthShare));
    const int h = int(std::lround(height * change.heightShare));
    return {change.widthShare < 1 ? width / 4 : 0, change.heightShare < 1 ? height / 4 : 0, w, h};
}

// A child process whose own fullscreen window redraws the area 30 times a second.
pid_t startAnimator(const std::string& socket, const Area& area) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::string error;
    auto client = test::WaylandTestClient::connect(socket, error);
    if (!client || !client->showWindow(0xff202830)) _exit(1);
    for (std::uint32_t i = 0;; ++i) {
        client->paintRect(area.x, area.y, area.width, area.height,
                          0xff000000u | (i * 0x0a1f03u & 0xffffffu));
        if (!client->dispatchPending()) _exit(0);
        usleep(33'000);
    }
}

using BackendMaker =
    std::function<std::optional<platform::DesktopBackend>(platform::MainQueue&, std::string&)>;

WaylandRow measure(const BackendMaker& make, const std::string& socket,
                   const WaylandCase& change, double seconds) {
    WaylandRow row;
    testing::ManualQueue mainQueue;
    auto backend = make(mainQueue, row.error);
    if (!backend) return row;
    auto client = test::WaylandTestClient::connect(socket, row.error);
    if (!client || !client->showWindow(0xff304050)) {
        if (row.error.empty()) row.error = "the test window did not show";
        return row;
    }
    std::vector<platform::Display> displays;
    backend->displays->getShareableContent([&](platform::ShareableContent content) {
        if (auto* list = std::get_if<std::vector<platform::Display>>(&content)) displays = *list;
    });
    mainQueue.runUntilIdle();
    if (displays.empty()) {
        row.error = "no display";
        return row;
    }
    const platform::Display display = displays.front();
    row.width = display.width;
    row.height = display.height;
    const Area area = changedArea(change, client->width(), client->height());

    auto capture = ScreenCapture::create(mainQueue, *backend->screenCapture);
    int frames = 0;
    capture->onFrame = [&](std::vector<std::uint8_t>) { ++frames; };
    bool started = false;
    capture->start(display, [&](auto error) {
        started = !error;
        if (error) row.error = error->description;
    });
    const auto turn = [&](const std::function<bool()>& done, Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (!done() && Clock::now() < until) {
            mainQueue.runUntilIdle();
            client->dispatchPending();
            std::this_thread::sleep_for(200us);
        }
        return done();
    };
    if (!turn([&] { return frames > 0; }, 10s) || !started) {
        if (row.error.empty()) row.error = "no first frame";
        capture->stop();
        mainQueue.runUntilIdle();
        return row;
    }

    // One change at a time on a quiet screen, each until its JPEG is done. Painting runs on
    // this thread, so its CPU is left out.
    std::vector<double> walls;
    turn([] { return false; }, 300ms);
    const int before = frames;
    const double cpu0 = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
    for (int i = 0; i < 40; ++i) {
        const int seen = frames;
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height,
                          i % 2 == 0 ? 0xffe0c020 : 0xff2040e0);
        if (!turn([&] { return frames > seen; }, 5s)) break;
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - painted).count());
        turn([] { return false; }, 80ms);  // quiet again before the next change
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu0;
    row.wallMs = median(walls);
    row.cpuPerFrameMs = frames > before ? cpu * 1000 / (frames - before) : 0;

    // Sustained: another process redraws the area 30 times a second.
    const pid_t animator = startAnimator(socket, area);
    turn([] { return false; }, 1s);
    const int streamed = frames;
    const double streamCpu0 = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    turn([] { return false; }, std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds)));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    row.streamCpuPerSecond = (cpuSeconds(RUSAGE_SELF) - streamCpu0) / wall;
    row.framesPerSecond = (frames - streamed) / wall;
    kill(animator, SIGTERM);
    waitpid(animator, nullptr, 0);

    const auto size = outputSize(display.width, display.height);
    row.frameWidth = size.width;
    row.frameHeight = size.height;
    capture->onFrame = nullptr;
    capture->stop();
    mainQueue.runUntilIdle();
    row.ok = !walls.empty();
    if (!row.ok && row.error.empty()) row.error = "no frame for a change";
    return row;
}

}  // namespace

std::vector<WaylandTarget> waylandTargets() {
    std::vector<WaylandTarget> targets;
    const std::string sway = environment("DESKLING_SWAY_WAYLAND_DISPLAY");
    if (!sway.empty()) {
        targets.push_back({"wlroots", [sway](const WaylandCase& change, double seconds) {
                               return measure(
                                   [sway](platform::MainQueue& queue, std::string& error) {
                                       return platform::wlroots::makeWlrootsBackend(
                                           queue, platform::CommandKey::control, error, sway);
                                   },
                                   sway, change, seconds);
                           }});
    }
    const std::string bus = environment("DESKLING_MUTTER_BUS_ADDRESS");
    const std::string runtime = environment("DESKLING_MUTTER_RUNTIME_DIR");
    const std::string mutterSocket = environment("DESKLING_MUTTER_WAYLAND_DISPLAY");
    if (!bus.empty() && !runtime.empty() && !mutterSocket.empty()) {
        targets.push_back(
            {"mutter", [bus, runtime, mutterSocket](const WaylandCase& change, double seconds) {
                 return measure(
                     [bus, runtime](platform::MainQueue& queue, std::string& error) {
                         return platform::mutter::makeMutterBackend(
                             queue, platform::CommandKey::control,
                             platform::mutter::MutterAddress{bus, runtime + "/pipewire-0"}, error);
                     },
                     mutterSocket, change, seconds);
             }});
    }
    return targets;
}

}  // namespace deskling::bench
