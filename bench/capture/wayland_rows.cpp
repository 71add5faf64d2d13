#include "wayland_rows.h"

#include "capture/output_size.h"
#include "capture/screen_capture.h"
#include "manual_queue.h"
#include "pipewire_floor.h"
#include "platform/mutter/mutter_backend.h"
#include "platform/mutter/mutter_session.h"
#include "platform/portal/portal_backend.h"
#include "platform/wlroots/wlroots_backend.h"
#include "wayland_test_client.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

double p95(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

constexpr int kChanges = 40;
constexpr std::uint32_t kColours[2] = {0xffe0c020, 0xff2040e0};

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

WaylandRow measure(const BackendMaker& make, const std::string& socket, const WaylandCase& change,
                   double seconds) {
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
    bool answered = false;
    backend->displays->getShareableContent([&](platform::ShareableContent content) {
        answered = true;
        if (auto* list = std::get_if<std::vector<platform::Display>>(&content)) displays = *list;
        if (auto* failed = std::get_if<platform::CaptureError>(&content)) {
            row.error = failed->description;
        }
    });
    // The portal asks its backend first; Mutter answers at once.
    for (const auto until = Clock::now() + 30s; !answered && Clock::now() < until;) {
        mainQueue.runUntilIdle();
        client->dispatchPending();
        std::this_thread::sleep_for(1ms);
    }
    if (displays.empty()) {
        if (row.error.empty()) row.error = answered ? "no display" : "no answer about displays";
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
    for (int i = 0; i < kChanges; ++i) {
        const int seen = frames;
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height, kColours[i % 2]);
        if (!turn([&] { return frames > seen; }, 5s)) break;
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - painted).count());
        turn([] { return false; }, 80ms);  // quiet again before the next change
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu0;
    row.wallMs = median(walls);
    row.wallP95Ms = p95(walls);
    row.cpuPerFrameMs = frames > before ? cpu * 1000 / (frames - before) : 0;

    // Sustained: another process redraws the area 30 times a second.
    const pid_t animator = startAnimator(socket, area);
    turn([] { return false; }, 1s);
    const int streamed = frames;
    const double streamCpu0 = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    turn([] { return false; },
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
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

// The floor for a Mutter (or GNOME Shell) on `address`: a session made as our backend makes
// it (RecordMonitor of the main monitor, the cursor embedded), read by PipeWireFloor, which
// notes the first buffer showing each change's colour at the middle of the change.
WaylandRow measureFloor(const platform::mutter::MutterAddress& address, const std::string& socket,
                        const WaylandCase& change) {
    WaylandRow row;
    auto client = test::WaylandTestClient::connect(socket, row.error);
    if (!client || !client->showWindow(0xff304050)) {
        if (row.error.empty()) row.error = "the test window did not show";
        return row;
    }
    auto desktop = platform::mutter::MutterDesktop::open(address, row.error);
    if (!desktop) return row;
    std::optional<platform::mutter::MutterMonitor> monitor;
    for (const auto until = Clock::now() + 5s; !monitor && Clock::now() < until;) {
        if (auto monitors = desktop->monitors()) monitor = platform::mutter::mainMonitor(*monitors);
        if (!monitor) std::this_thread::sleep_for(10ms);
    }
    if (!monitor) {
        row.error = "Mutter named no monitor";
        return row;
    }
    auto session = desktop->sessionFor(monitor->displayID, true, row.error);
    if (!session) return row;
    row.width = row.frameWidth = monitor->pixelWidth;
    row.height = row.frameHeight = monitor->pixelHeight;
    const Area area = changedArea(change, client->width(), client->height());
    auto floor = PipeWireFloor::open(address.pipewireRemote, session->nodeID(),
                                     area.x + area.width / 2, area.y + area.height / 2, row.error);
    if (!floor) return row;
    const auto turn = [&](const std::function<bool()>& done, Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (!done() && Clock::now() < until) {
            client->dispatchPending();
            std::this_thread::sleep_for(200us);
        }
        return done();
    };
    // A first picture, then the same changes as ours get.
    client->paintRect(area.x, area.y, area.width, area.height, 0xff808080);
    if (!turn([&] { return floor->buffers() > 0; }, 10s)) {
        row.error = floor->failure().empty() ? "no first buffer" : floor->failure();
        return row;
    }
    turn([] { return false; }, 300ms);
    std::vector<double> walls;
    const int before = floor->buffers();
    const double cpu0 = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
    for (int i = 0; i < kChanges; ++i) {
        floor->expect(kColours[i % 2]);
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height, kColours[i % 2]);
        PipeWireFloor::Clock::time_point arrived;
        if (!turn([&] { return floor->arrived(arrived); }, 5s)) break;
        walls.push_back(std::chrono::duration<double, std::milli>(arrived - painted).count());
        turn([] { return false; }, 80ms);
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu0;
    const int buffers = floor->buffers() - before;
    row.cpuPerFrameMs = buffers > 0 ? cpu * 1000 / buffers : 0;
    row.wallMs = median(walls);
    row.wallP95Ms = p95(walls);
    row.ok = !walls.empty();
    if (!row.ok) row.error = "no buffer showed a change";
    floor.reset();
    session->stop();
    return row;
}

// The real xdg-desktop-portal on a private bus with the portal tests' stand-in backend, which
// forwards to a Mutter: started as those tests start it, ended with this object.
class StandInPortal {
public:
    StandInPortal(const std::string& mutterBus, const std::string& mutterRuntime) {
        char pattern[] = "/tmp/deskling-bench-portal.XXXXXX";  // made 0700
        if (::mkdtemp(pattern) == nullptr) {
            error_ = "no folder for the portal";
            return;
        }
        folder_ = pattern;
        const std::string script = std::string(DESKLING_PORTAL_TEST_DIR) + "/run-portal.sh";
        runner_ = ::fork();
        if (runner_ == 0) {
            ::setsid();
            // The script's own words (bash saying its children were ended) stay in its folder.
            const int log = ::open((folder_ / "runner.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            ::execl("/bin/bash", "bash", script.c_str(), folder_.c_str(), mutterBus.c_str(),
                    mutterRuntime.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = Clock::now() + 30s;
        while (!std::filesystem::exists(folder_ / "bus-address") && Clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        std::ifstream in(folder_ / "bus-address");
        std::getline(in, busAddress_);
        if (busAddress_.empty()) error_ = "the desktop portal did not start within 30 s";
        pipewireRemote_ = mutterRuntime + "/pipewire-0";
    }
    ~StandInPortal() {
        if (runner_ > 0) {
            ::kill(-runner_, SIGTERM);
            ::waitpid(runner_, nullptr, 0);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    const std::string& error() const { return error_; }
    platform::portal::PortalAddress address() const {
        return {busAddress_, pipewireRemote_, folder_ / "restore-token"};
    }

private:
    std::filesystem::path folder_;
    pid_t runner_ = -1;
    std::string busAddress_, pipewireRemote_, error_;
};

BackendMaker mutterMaker(const platform::mutter::MutterAddress& address) {
    return [address](platform::MainQueue& queue, std::string& error) {
        return platform::mutter::makeMutterBackend(queue, platform::CommandKey::control, address,
                                                   error);
    };
}

}  // namespace

std::vector<WaylandTarget> waylandTargets() {
    std::vector<WaylandTarget> targets;
    const std::string sway = environment("DESKLING_SWAY_WAYLAND_DISPLAY");
    if (!sway.empty()) {
        targets.push_back({"wlroots",
                           [sway](const WaylandCase& change, double seconds) {
                               return measure(
                                   [sway](platform::MainQueue& queue, std::string& error) {
                                       return platform::wlroots::makeWlrootsBackend(
                                           queue, platform::CommandKey::control, error, sway);
                                   },
                                   sway, change, seconds);
                           },
                           nullptr});
    }
    // Bare Mutter and GNOME Shell, each with its floor.
    const std::pair<const char*, const char*> gnomes[] = {{"mutter", "DESKLING_MUTTER_"},
                                                          {"shell", "DESKLING_GNOME_SHELL_"}};
    for (const auto& [name, prefix] : gnomes) {
        const std::string p = prefix;
        const std::string bus = environment((p + "BUS_ADDRESS").c_str());
        const std::string runtime = environment((p + "RUNTIME_DIR").c_str());
        const std::string socket = environment((p + "WAYLAND_DISPLAY").c_str());
        if (bus.empty() || runtime.empty() || socket.empty()) continue;
        const platform::mutter::MutterAddress address{bus, runtime + "/pipewire-0"};
        targets.push_back({name,
                           [address, socket](const WaylandCase& change, double seconds) {
                               return measure(mutterMaker(address), socket, change, seconds);
                           },
                           [address, socket](const WaylandCase& change) {
                               return measureFloor(address, socket, change);
                           }});
    }
    // The portal forwards to GNOME Shell when it runs (DESKLING_BENCH_PORTAL_DESKTOP=mutter:
    // to bare Mutter); one portal serves every case.
    const bool toMutter = environment("DESKLING_BENCH_PORTAL_DESKTOP") == "mutter";
    std::string prefix = toMutter ? "DESKLING_MUTTER_" : "DESKLING_GNOME_SHELL_";
    if (environment((prefix + "BUS_ADDRESS").c_str()).empty()) prefix = "DESKLING_MUTTER_";
    const std::string bus = environment((prefix + "BUS_ADDRESS").c_str());
    const std::string runtime = environment((prefix + "RUNTIME_DIR").c_str());
    const std::string socket = environment((prefix + "WAYLAND_DISPLAY").c_str());
    if (!bus.empty() && !runtime.empty() && !socket.empty()) {
        auto portal = std::make_shared<std::unique_ptr<StandInPortal>>();
        targets.push_back(
            {prefix == "DESKLING_MUTTER_" ? "portal>mutter" : "portal>shell",
             [portal, bus, runtime, socket](const WaylandCase& change, double seconds) {
                 if (!*portal) *portal = std::make_unique<StandInPortal>(bus, runtime);
                 if (!(*portal)->error().empty()) {
                     WaylandRow row;
                     row.error = (*portal)->error();
                     return row;
                 }
                 const platform::portal::PortalAddress address = (*portal)->address();
                 return measure(
                     [address](platform::MainQueue& queue, std::string& error) {
                         return platform::portal::makePortalBackend(
                             queue, platform::CommandKey::control, error, address);
                     },
                     socket, change, seconds);
             },
             nullptr});
    }
    const char* chosen = std::getenv("DESKLING_BENCH_DESKTOPS");
    if (chosen != nullptr) {
        const std::string list = std::string(",") + chosen + ",";
        std::erase_if(targets, [&list](const WaylandTarget& target) {
            const std::string name = target.name.substr(0, target.name.find('>'));
            return list.find("," + name + ",") == std::string::npos;
        });
    }
    return targets;
}

}  // namespace deskling::bench
