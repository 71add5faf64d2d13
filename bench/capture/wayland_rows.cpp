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
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <turbojpeg.h>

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

// A process's CPU time in ms from /proc (clock ticks), -1 when it cannot be read.
double desktopCpuMs(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
    }
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Per pass; GNOME's rows take two passes each, in turns with the floor's.
constexpr int kChanges = 20;
constexpr std::uint32_t kColours[2] = {0xffe0c020, 0xff2040e0};
constexpr int kBursts = 5;
constexpr std::uint32_t kBurstColours[2] = {0xff20c040, 0xffc02080};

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

// Where a change is looked for: a third of the way across it, half way down, in shares of the
// screen (clear of a pointer resting in the middle of the screen).
struct Probe {
    double x, y;
};

Probe probeOf(const Area& area, int width, int height) {
    return {(area.x + area.width / 3 + 0.5) / width, (area.y + area.height / 2 + 0.5) / height};
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}

// Decodes frames at a quarter of their size, enough to tell the two colours apart.
class JpegProbe {
public:
    JpegProbe() : handle_(tjInitDecompress()) {}
    ~JpegProbe() { tjDestroy(handle_); }
    JpegProbe(const JpegProbe&) = delete;
    JpegProbe& operator=(const JpegProbe&) = delete;

    bool shows(const std::vector<std::uint8_t>& jpeg, const Probe& probe, std::uint32_t argb) {
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(handle_, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                &colourspace) != 0) {
            return false;
        }
        width = (width + 3) / 4;
        height = (height + 3) / 4;
        pixels_.resize(std::size_t(width) * std::size_t(height) * 4);
        if (tjDecompress2(handle_, jpeg.data(), jpeg.size(), pixels_.data(), width, 0, height,
                          TJPF_BGRX, TJFLAG_FASTDCT) != 0) {
            return false;
        }
        const int x = std::clamp(int(probe.x * width), 0, width - 1);
        const int y = std::clamp(int(probe.y * height), 0, height - 1);
        const std::uint8_t* p = pixels_.data() + (std::size_t(y) * width + x) * 4;
        return near(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0], argb, 48);
    }

private:
    tjhandle handle_;
    std::vector<std::uint8_t> pixels_;
};

using BackendMaker =
    std::function<std::optional<platform::DesktopBackend>(platform::MainQueue&, std::string&)>;

WaylandRow measure(const BackendMaker& make, const std::string& socket, const WaylandCase& change,
                   double seconds, pid_t desktop = 0) {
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
    // While a change is awaited, each frame is decoded (on this thread, whose CPU is left
    // out) to find the first that shows it: other frames (the pointer, a refresh) do not count.
    std::optional<std::uint32_t> awaited;
    std::optional<Clock::time_point> shown;
    const Probe probe = probeOf(area, client->width(), client->height());
    JpegProbe decoder;
    capture->onFrame = [&](JpegFile jpeg) {
        const auto now = Clock::now();
        ++frames;
        if (awaited && !shown && decoder.shows(jpeg.bytes(), probe, *awaited)) shown = now;
    };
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
    const double desktop0 = desktopCpuMs(desktop);
    for (int i = 0; i < kChanges; ++i) {
        awaited = kColours[i % 2];
        shown.reset();
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height, kColours[i % 2]);
        if (!turn([&] { return shown.has_value(); }, 5s)) break;
        walls.push_back(std::chrono::duration<double, std::milli>(*shown - painted).count());
        turn([] { return false; }, 80ms);  // quiet again before the next change
    }
    awaited.reset();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu0;
    const double desktop1 = desktopCpuMs(desktop);
    if (desktop0 >= 0 && desktop1 >= 0 && !walls.empty()) {
        row.desktopCpuPerChangeMs = (desktop1 - desktop0) / double(walls.size());
    }
    row.wallMs = median(walls);
    row.wallP95Ms = p95(walls);
    row.walls = walls;
    row.cpuPerFrameMs = frames > before ? cpu * 1000 / (frames - before) : 0;

    // Bursts: changes 4 ms apart, faster than any stream sends, then quiet. The last one must
    // still arrive (a desktop that drops what comes too soon must record it later).
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < 5; ++i) {
            client->paintRect(area.x, area.y, area.width, area.height, kColours[i % 2]);
            client->dispatchPending();
            std::this_thread::sleep_for(4ms);
        }
        awaited = kBurstColours[burst % 2];
        shown.reset();
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height, *awaited);
        if (turn([&] { return shown.has_value(); }, 2s)) {
            row.bursts.push_back(
                std::chrono::duration<double, std::milli>(*shown - painted).count());
        } else {
            ++row.burstsLost;
        }
        awaited.reset();
        turn([] { return false; }, 150ms);
    }

    // Sustained: another process redraws the area 30 times a second.
    const pid_t animator = seconds > 0 ? startAnimator(socket, area) : -1;
    if (animator > 0) turn([] { return false; }, 1s);
    const int streamed = frames;
    const double streamCpu0 = cpuSeconds(RUSAGE_SELF);
    const double streamDesktop0 = desktopCpuMs(desktop);
    const auto start = Clock::now();
    turn([] { return false; },
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (animator > 0) {
        row.streamCpuPerSecond = (cpuSeconds(RUSAGE_SELF) - streamCpu0) / wall;
        row.framesPerSecond = (frames - streamed) / wall;
        const double streamDesktop1 = desktopCpuMs(desktop);
        if (streamDesktop0 >= 0 && streamDesktop1 >= 0) {
            row.desktopCpuPerSecond = (streamDesktop1 - streamDesktop0) / 1000 / wall;
        }
        kill(animator, SIGTERM);
        waitpid(animator, nullptr, 0);
    }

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
                        const WaylandCase& change, double seconds, pid_t compositor) {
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
    const Probe probe = probeOf(area, client->width(), client->height());
    auto floor =
        PipeWireFloor::open(address.pipewireRemote, session->nodeID(), int(probe.x * row.width),
                            int(probe.y * row.height), row.error);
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
    std::vector<double> walls, stamps;
    const int before = floor->buffers();
    const double cpu0 = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
    const double desktop0 = desktopCpuMs(compositor);
    for (int i = 0; i < kChanges; ++i) {
        floor->expect(kColours[i % 2]);
        const auto painted = Clock::now();
        client->paintRect(area.x, area.y, area.width, area.height, kColours[i % 2]);
        PipeWireFloor::Clock::time_point arrived;
        std::optional<PipeWireFloor::Clock::time_point> stamped;
        if (!turn([&] { return floor->arrived(arrived, stamped); }, 5s)) break;
        walls.push_back(std::chrono::duration<double, std::milli>(arrived - painted).count());
        if (stamped && *stamped >= painted && *stamped <= arrived) {
            stamps.push_back(std::chrono::duration<double, std::milli>(*stamped - painted).count());
        }
        turn([] { return false; }, 80ms);
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu0;
    const double desktop1 = desktopCpuMs(compositor);
    if (desktop0 >= 0 && desktop1 >= 0 && !walls.empty()) {
        row.desktopCpuPerChangeMs = (desktop1 - desktop0) / double(walls.size());
    }
    const int buffers = floor->buffers() - before;
    row.cpuPerFrameMs = buffers > 0 ? cpu * 1000 / buffers : 0;
    row.wallMs = median(walls);
    row.wallP95Ms = p95(walls);
    row.walls = walls;
    row.stamps = stamps;
    row.stampedMs = median(stamps);
    row.ok = !walls.empty();
    if (!row.ok) row.error = "no buffer showed a change";
    if (row.ok && seconds > 0) {
        // Sustained, as ours: how many buffers the desktop sends while the area changes 30
        // times a second.
        const pid_t animator = startAnimator(socket, area);
        turn([] { return false; }, 1s);
        const int streamed = floor->buffers();
        const auto start = Clock::now();
        turn([] { return false; },
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        row.framesPerSecond = (floor->buffers() - streamed) /
                              std::chrono::duration<double>(Clock::now() - start).count();
        kill(animator, SIGTERM);
        waitpid(animator, nullptr, 0);
    }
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

// The compositor the test services' runner started, from the mutter.pid beside its runtime
// folder; 0 when it is not there.
pid_t desktopPid(const std::string& runtime) {
    std::ifstream in(std::filesystem::path(runtime).parent_path() / "mutter.pid");
    long pid = 0;
    in >> pid;
    return pid_t(pid);
}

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
    // sway names its IPC socket sway-ipc.UID.PID.sock.
    const std::string ipc = environment("DESKLING_SWAYSOCK");
    const auto last = ipc.rfind('.');
    const auto pidAt =
        last == std::string::npos || last == 0 ? std::string::npos : ipc.rfind('.', last - 1);
    const pid_t swayPid = pidAt == std::string::npos
                              ? 0
                              : pid_t(std::atol(ipc.substr(pidAt + 1, last - pidAt - 1).c_str()));
    if (!sway.empty()) {
        targets.push_back({"wlroots",
                           [sway, swayPid](const WaylandCase& change, double seconds) {
                               return measure(
                                   [sway](platform::MainQueue& queue, std::string& error) {
                                       return platform::wlroots::makeWlrootsBackend(
                                           queue, platform::CommandKey::control, error, sway);
                                   },
                                   sway, change, seconds, swayPid);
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
        const pid_t desktop = desktopPid(runtime);
        targets.push_back({name,
                           [address, socket, desktop](const WaylandCase& change, double seconds) {
                               return measure(mutterMaker(address), socket, change, seconds,
                                              desktop);
                           },
                           [address, socket, desktop](const WaylandCase& change, double seconds) {
                               return measureFloor(address, socket, change, seconds, desktop);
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
        targets.push_back({prefix == "DESKLING_MUTTER_" ? "portal>mutter" : "portal>shell",
                           [portal, bus, runtime, socket, desktop = desktopPid(runtime)](
                               const WaylandCase& change, double seconds) {
                               if (!*portal)
                                   *portal = std::make_unique<StandInPortal>(bus, runtime);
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
                                   socket, change, seconds, desktop);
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
