// Figures of the built deskling-host streaming a 1920x1080 private Xvfb to deskling-device over
// loopback: the delay from a small pointer move after a pause to the frame that shows it
// (beside a small change drawn by an X client, and beside x0vncserver on the same screen with
// a minimal RFB viewer), the delay from a change on an idle screen to its frame at the device,
// sustained
// streaming of a full-screen animation beside ffmpeg's x11grab + MJPEG at the same size, memory
// while streaming, and what a still screen costs. Prints the figures, then as its last line one
// JSON object with all of them.
//
//   e2e_bench [--moves N] [--changes N] [--seconds S] [--idle-seconds S] [--display N]
//             [--part all|moves]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "process_usage.h"
#include "programs.h"
#include "rfb_client.h"
#include "scrolling_page.h"
#include "x_fixture.h"

namespace deskling::bench {
namespace {

using testing::ChildProcess;
using testing::eventsNamed;
using testing::isEvent;

double monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::max(0.0, fraction * double(values.size()) - 1e-9));
    return values[std::min(rank, values.size() - 1)];
}

// Ends the run; unwinding stops the programs and the X server it started.
[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

// The last "frame=" count in ffmpeg's progress output.
long ffmpegFrames(const std::string& progress) {
    const auto at = progress.rfind("frame=");
    return at == std::string::npos ? 0 : std::strtol(progress.c_str() + at + 6, nullptr, 10);
}

// Steps the animation in the background as fast as `perSecond` allows.
class Animation {
public:
    Animation(const std::string& display, double perSecond) : page_(display) {
        if (!page_.ok()) die("cannot paint on " + display);
        thread_ = std::thread([this, perSecond] {
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                page_.step();
                ++steps_;
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(1.0 / perSecond));
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Animation() {
        stop_ = true;
        thread_.join();
        page_.hide();
    }
    [[nodiscard]] long steps() const { return steps_; }

private:
    ScrollingPage page_;
    std::atomic<bool> stop_{false};
    std::atomic<long> steps_{0};
    std::thread thread_;
};

struct Usage {
    double seconds = 0;
    double cpu = 0;
};

Usage usageNow(pid_t pid) { return {monotonicNow(), cpuSeconds(pid).value_or(0)}; }

double cpuPerSecond(const Usage& from, const Usage& to) {
    return (to.cpu - from.cpu) / (to.seconds - from.seconds);
}

// Turns the host and ffmpeg each take at streaming the animation.
constexpr int kTurns = 4;

struct FfmpegTurn {
    double seconds = 0;
    double cpu = 0;
    long frames = 0;
};

// ffmpeg grabbing `display` at 15 fps, scaled and coded as MJPEG like the host's frames,
// measured for `seconds` after it has settled.
FfmpegTurn runFfmpeg(const std::string& display, double seconds) {
    // A late grab on a loaded machine repeats a timestamp, which the encoder refuses,
    // ending the run: -fps_mode cfr keeps the output at 15 per second instead.
    const std::string command =
        "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -stats -f x11grab -framerate 15 "
        "-video_size 1920x1080 -i " +
        display + " -vf scale=1440:810 -fps_mode cfr -c:v mjpeg -q:v 5 -f null -";
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < command.size();) {
        const auto space = std::min(command.find(' ', at), command.size());
        arguments.push_back(command.substr(at, space - at));
        at = space + 1;
    }
    ChildProcess ffmpeg(arguments);
    if (!ffmpeg.started()) die("ffmpeg did not start");
    sleepSeconds(1.5);
    const Usage from = usageNow(ffmpeg.pid());
    const long framesBefore = ffmpegFrames(ffmpeg.standardError());
    sleepSeconds(seconds);
    const Usage to = usageNow(ffmpeg.pid());
    const long framesAfter = ffmpegFrames(ffmpeg.standardError());
    ffmpeg.signal(SIGINT);
    ffmpeg.wait(10);
    if (framesAfter <= framesBefore) die("ffmpeg did not run: " + ffmpeg.standardError());
    return {to.seconds - from.seconds, to.cpu - from.cpu, framesAfter - framesBefore};
}

// Pauses before each measured move or drawn change, so that nothing is on its way.
constexpr double kQuietBeforeMove = 0.4;
// Turns the host and x0vncserver take at the moves.
constexpr int kMoveTurns = 4;

struct PointerFigures {
    std::vector<double> moves;  // pointer move -> the picture that shows it, seconds
    std::vector<double> drawn;  // small drawn change -> the picture that shows it, seconds
    double peakRssMiB = 0;
    int missed = 0;  // moves that never showed
};

// The square drawn for the i-th drawn change: beside the pointer, the size of a cursor.
struct Square {
    int x, y;
};
Square squareFor(int i) { return {1000 + (i % 2) * 40, 600}; }

// Ours: `count` moves, each after a pause, sent by a device that reads its input script from
// its standard input; each timed from the device handing the input to the connection to the
// next frame in full at the device. Then as many small squares drawn by an X client.
void hostPointerTurn(const std::function<std::unique_ptr<ChildProcess>()>& connect, pid_t host,
                     const std::string& display, int count, PointerFigures& into) {
    auto device = connect();
    for (int i = 0; i < count; ++i) {
        if (!testing::waitUntilQuiet(*device, kQuietBeforeMove)) die("the stream never went quiet");
        const std::size_t seen = device->objects().size();
        // 4 device points are about 7 pixels; back and forth keeps the pointer in place.
        const std::string line =
            std::string(R"({"action":"move","x":)") + (i % 2 == 0 ? "4" : "-4") + R"(,"y":0})";
        if (!device->write(line + "\n")) die("the device stopped reading its input");
        const auto input = device->waitFor(isEvent("input"), 10, seen);
        if (!input) die("the device never sent the move: " + device->standardError());
        const auto frame = device->waitFor(isEvent("frame"), 10, *input);
        if (!frame) die("a pointer move never reached the device");
        const auto events = device->objects();
        into.moves.push_back(events.at(*frame)["monotonic"].get<double>() -
                             events.at(*input)["monotonic"].get<double>());
        into.peakRssMiB = std::max(into.peakRssMiB, residentMebibytes(host).value_or(0));
    }
    testing::XPainter painter(display);
    for (int i = 0; i < count; ++i) {
        if (!testing::waitUntilQuiet(*device, kQuietBeforeMove)) die("the stream never went quiet");
        const std::size_t seen = device->objects().size();
        const double painted = monotonicNow();
        const Square at = squareFor(i);
        painter.fill(at.x, at.y, 24, 24, 0x3060a0u + std::uint32_t(i % 7) * 0x101010u);
        const auto frame = device->waitFor(isEvent("frame"), 10, seen);
        if (!frame) die("a drawn change never reached the device");
        into.drawn.push_back(device->objects().at(*frame)["monotonic"].get<double>() - painted);
    }
    painter.clear();
    device->signal(SIGINT);
    device->wait(10);
}

bool covers(const std::vector<RfbClient::Rect>& rects, int x, int y, int width, int height) {
    return std::any_of(rects.begin(), rects.end(), [&](const RfbClient::Rect& r) {
        return r.x < x + width && x < r.x + r.width && r.y < y + height && y < r.y + r.height;
    });
}

// The peer: x0vncserver scraping the same screen, the same moves and squares through a minimal
// RFB viewer, each timed from the event's sending to the whole update that covers it.
void vncPointerTurn(const std::string& display, int turn, int count, PointerFigures& into) {
    ScrapingVncServer server(display);
    RfbClient viewer(server.port(), server.password());
    for (int i = 0; i < count; ++i) {
        if (!viewer.waitUntilQuiet(kQuietBeforeMove, 10)) die("x0vncserver never went quiet");
        // A place of each turn's own: the server's idea of where the pointer is outlives a turn.
        const int x = 900 + turn * 20 + (i % 2 == 0 ? 7 : 0);
        const int y = 540;
        const double sent = monotonicNow();
        viewer.pointer(x, y);
        // Now and then x0vncserver sends nothing for a move (seen with TigerVNC 1.12): such a
        // move is counted as missed, not timed.
        bool shown = false;
        while (const auto update = viewer.nextUpdate(2)) {
            if (covers(*update, x - 1, y - 1, 3, 3)) {
                shown = true;
                break;
            }
        }
        if (!shown) {
            ++into.missed;
            continue;
        }
        into.moves.push_back(monotonicNow() - sent);
        into.peakRssMiB = std::max(into.peakRssMiB, residentMebibytes(server.pid()).value_or(0));
    }
    testing::XPainter painter(display);
    for (int i = 0; i < count; ++i) {
        if (!viewer.waitUntilQuiet(kQuietBeforeMove, 10)) die("x0vncserver never went quiet");
        const Square at = squareFor(i);
        const double painted = monotonicNow();
        painter.fill(at.x, at.y, 24, 24, 0x3060a0u + std::uint32_t(i % 7) * 0x101010u);
        for (;;) {
            const auto update = viewer.nextUpdate(10);
            if (!update) die("a drawn change never reached the VNC viewer");
            if (covers(*update, at.x + 8, at.y + 8, 8, 8)) break;
        }
        into.drawn.push_back(monotonicNow() - painted);
    }
    painter.clear();
}

}  // namespace
}  // namespace deskling::bench

namespace {

int run(int argc, char** argv) {
    using namespace deskling;
    using namespace deskling::bench;
    int changes = 60;
    int moves = 200;
    std::string part = "all";
    double seconds = 10;
    int display = 80;
    double idleSeconds = 30;
    std::string smapsPath;  // where the host's memory map is copied at its largest while streaming
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 == argc) die(option + " needs a value");
        if (option == "--changes")
            changes = std::atoi(argv[i + 1]);
        else if (option == "--moves")
            moves = std::max(kMoveTurns, std::atoi(argv[i + 1]));
        else if (option == "--part")
            part = argv[i + 1];
        else if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--idle-seconds")
            idleSeconds = std::atof(argv[i + 1]);
        else if (option == "--display")
            display = std::atoi(argv[i + 1]);
        else if (option == "--smaps")
            smapsPath = argv[i + 1];
        else
            die("unknown option " + option);
    }
    if (part != "all" && part != "moves") die("--part is all or moves");

    testing::PrivateXServer server(1920, 1080, display);
    if (!server.running()) die("Xvfb did not start");
    const std::string name = server.displayName();
    ::setenv("DISPLAY", name.c_str(), 1);
    testing::runWithDisplay("xrandr -d " + name + " --output screen --primary >/dev/null 2>&1");
    std::cout << "private X server " << name << " (1920x1080)" << std::endl;

    testing::ThrowawayUser user;
    auto host = testing::startHost(user);
    const auto shared = host->waitFor(
        [](const nlohmann::json& s) {
            return s.value("sharing", false) && s["port"].is_number() && s["code"].is_string();
        },
        30);
    if (!shared) die("the host did not share: " + host->standardError());
    const auto state = host->objects().at(*shared);
    const std::string code = state["code"];
    const std::string port = std::to_string(state["port"].get<int>());
    const auto connect = [&] {
        auto device = testing::startDevice({"--code", code, "--host", "127.0.0.1", "--port", port});
        if (!device->waitFor(isEvent("acknowledgement"), 30)) {
            die("no frame reached the device: " + device->standardError());
        }
        return device;
    };

    // 0. A small pointer move after a pause, until the frame that shows it is at the device;
    // a small square drawn by an X client the same way; x0vncserver on the same screen.
    PointerFigures ours, vnc;
    {
        const auto connectWithInput = [&] {
            auto device = testing::startDevice(
                {"--code", code, "--host", "127.0.0.1", "--port", port, "--input", "-"});
            if (!device->waitFor(isEvent("acknowledgement"), 30)) {
                die("no frame reached the device: " + device->standardError());
            }
            return device;
        };
        for (int turn = 0; turn < kMoveTurns; ++turn) {
            hostPointerTurn(connectWithInput, host->pid(), name, moves / kMoveTurns, ours);
            vncPointerTurn(name, turn, moves / kMoveTurns, vnc);
        }
    }
    const auto ms = [](const std::vector<double>& values, double fraction) {
        return percentile(values, fraction) * 1000;
    };
    std::printf(
        "pointer move after %.0f ms quiet -> frame that shows it (%zu moves, %d turns each):\n"
        "  deskling-host: median %.2f ms, p95 %.2f ms, peak RSS %.1f MiB\n"
        "  x0vncserver -PollingCycle=5, raw RFB: median %.2f ms, p95 %.2f ms, RSS %.1f MiB, "
        "%d moves never shown\n"
        "  ours / x0vncserver: median %.2f, p95 %.2f\n"
        "24x24 square drawn by an X client -> frame that shows it:\n"
        "  deskling-host: median %.2f ms, p95 %.2f ms\n"
        "  x0vncserver: median %.2f ms, p95 %.2f ms\n",
        kQuietBeforeMove * 1000, ours.moves.size(), kMoveTurns, ms(ours.moves, 0.5),
        ms(ours.moves, 0.95), ours.peakRssMiB, ms(vnc.moves, 0.5), ms(vnc.moves, 0.95),
        vnc.peakRssMiB, vnc.missed, ms(ours.moves, 0.5) / ms(vnc.moves, 0.5),
        ms(ours.moves, 0.95) / ms(vnc.moves, 0.95), ms(ours.drawn, 0.5), ms(ours.drawn, 0.95),
        ms(vnc.drawn, 0.5), ms(vnc.drawn, 0.95));
    nlohmann::json figures = {
        {"moves", ours.moves.size()},
        {"moveToFrameMedianMs", ms(ours.moves, 0.5)},
        {"moveToFrameP95Ms", ms(ours.moves, 0.95)},
        {"movePeakRssMiB", ours.peakRssMiB},
        {"drawnToFrameMedianMs", ms(ours.drawn, 0.5)},
        {"drawnToFrameP95Ms", ms(ours.drawn, 0.95)},
        {"vncMoveToUpdateMedianMs", ms(vnc.moves, 0.5)},
        {"vncMoveToUpdateP95Ms", ms(vnc.moves, 0.95)},
        {"vncDrawnToUpdateMedianMs", ms(vnc.drawn, 0.5)},
        {"vncDrawnToUpdateP95Ms", ms(vnc.drawn, 0.95)},
        {"vncRssMiB", vnc.peakRssMiB},
        {"vncMovesNeverShown", vnc.missed},
    };
    if (part == "moves") {
        host->signal(SIGINT);
        host->wait(15);
        std::cout << figures.dump() << std::endl;
        return 0;
    }

    // 1. A change on an idle screen, until its frame is fully at the device.
    auto device = connect();
    testing::XPainter painter(name);
    std::vector<double> delays;
    for (int i = 0; i < changes; ++i) {
        if (i % 10 == 0) painter.clear();  // a change too, not measured: keeps the windows few
        if (!testing::waitUntilQuiet(*device, 0.3)) die("the stream never went quiet");
        const std::size_t seen = device->objects().size();
        const double painted = monotonicNow();
        painter.fill(100 + (i * 137) % 1500, 80 + (i * 89) % 800, 240, 160,
                     0x204080u + std::uint32_t(i) * 0x0a1f03u);
        const auto frame = device->waitFor(isEvent("frame"), 10, seen);
        if (!frame) die("a change never reached the device");
        delays.push_back(device->objects().at(*frame)["monotonic"].get<double>() - painted);
    }
    painter.clear();
    const double medianMs = percentile(delays, 0.5) * 1000;
    const double p95Ms = percentile(delays, 0.95) * 1000;
    std::printf(
        "change on an idle screen -> frame at the device (%zu changes): median %.2f ms, "
        "p95 %.2f ms\n",
        delays.size(), medianMs, p95Ms);

    // 2. Sustained streaming of a full-screen animation, and the same animation through
    // ffmpeg with no device connected to the host. They take turns, so that both see the
    // machine alike: the cores of a virtual machine change speed from minute to minute.
    double fps = 0, hostCpu = 0, bytesPerFrame = 0, rssMiB = 0, screenRate = 0;
    double ffmpegCpu = 0, ffmpegFps = 0;
    {
        Animation animation(name, 30);
        const double turn = seconds / kTurns;
        double hostSeconds = 0, hostCpuSeconds = 0, ffmpegSeconds = 0, ffmpegCpuSeconds = 0;
        long frames = 0, bytes = 0, steps = 0, ffmpegFrames = 0;
        for (int round = 0; round < kTurns; ++round) {
            if (round > 0) device = connect();
            sleepSeconds(1);
            const std::size_t seen = device->objects().size();
            const long stepsBefore = animation.steps();
            const Usage from = usageNow(host->pid());
            for (double waited = 0; waited < turn; waited += 0.25) {
                sleepSeconds(std::min(0.25, turn - waited));
                const double now = residentMebibytes(host->pid()).value_or(0);
                if (now > rssMiB && !smapsPath.empty()) {
                    // Read, not copied: /proc files claim to be empty.
                    std::ifstream smaps("/proc/" + std::to_string(host->pid()) + "/smaps");
                    std::ofstream(smapsPath) << smaps.rdbuf();
                }
                rssMiB = std::max(rssMiB, now);
            }
            const Usage to = usageNow(host->pid());
            steps += animation.steps() - stepsBefore;
            hostSeconds += to.seconds - from.seconds;
            hostCpuSeconds += to.cpu - from.cpu;
            const auto events = device->objects();
            for (std::size_t i = seen; i < events.size(); ++i) {
                if (events[i].value("event", "") != "frame") continue;
                const double at = events[i]["monotonic"];
                if (at < from.seconds || at > to.seconds) continue;
                ++frames;
                bytes += events[i]["bytes"].get<long>();
            }
            device->signal(SIGINT);
            device->wait(10);

            const auto ffmpeg = runFfmpeg(name, turn);
            ffmpegSeconds += ffmpeg.seconds;
            ffmpegCpuSeconds += ffmpeg.cpu;
            ffmpegFrames += ffmpeg.frames;
        }
        screenRate = double(steps) / hostSeconds;
        fps = double(frames) / hostSeconds;
        hostCpu = hostCpuSeconds / hostSeconds;
        bytesPerFrame = frames > 0 ? double(bytes) / double(frames) : 0;
        ffmpegCpu = ffmpegCpuSeconds / ffmpegSeconds;
        ffmpegFps = double(ffmpegFrames) / ffmpegSeconds;
    }
    std::printf(
        "streaming a full-screen animation (%.1f screen changes/s): %.1f frames/s, "
        "host CPU %.3f s/s, %.0f bytes/frame, host RSS %.1f MiB\n",
        screenRate, fps, hostCpu, bytesPerFrame, rssMiB);
    std::printf(
        "ffmpeg x11grab -> mjpeg 1440x810 at 15 fps: %.1f frames/s (repeats too), CPU %.3f s/s\n"
        "host CPU / ffmpeg CPU = %.2f (%d turns each)\n",
        ffmpegFps, ffmpegCpu, ffmpegCpu > 0 ? hostCpu / ffmpegCpu : 0.0, kTurns);

    // 3. A still screen with a device connected.
    device = connect();
    if (!testing::waitUntilQuiet(*device, 1.0)) die("the stream never went quiet");
    const std::size_t idleFramesBefore = eventsNamed(device->objects(), "frame").size();
    const Usage idleFrom{monotonicNow(), threadCpuSeconds(host->pid()).value_or(0)};
    sleepSeconds(idleSeconds);
    const Usage idleTo{monotonicNow(), threadCpuSeconds(host->pid()).value_or(0)};
    const auto idleFrames = eventsNamed(device->objects(), "frame").size() - idleFramesBefore;
    const double idleCpuPercent = cpuPerSecond(idleFrom, idleTo) * 100;
    const double idleRssMiB = residentMebibytes(host->pid()).value_or(0);
    std::printf(
        "still screen, device connected, %.0f s: %zu frames, host CPU %.3f %% of a core, "
        "RSS %.1f MiB\n",
        idleSeconds, idleFrames, idleCpuPercent, idleRssMiB);
    device->signal(SIGINT);
    device->wait(10);
    host->signal(SIGINT);
    host->wait(15);

    figures.update(nlohmann::json{
        {"changes", delays.size()},
        {"firstChangeToFrameMedianMs", medianMs},
        {"firstChangeToFrameP95Ms", p95Ms},
        {"animationChangesPerSecond", screenRate},
        {"streamingFramesPerSecond", fps},
        {"hostCpuSecondsPerSecond", hostCpu},
        {"bytesPerFrame", bytesPerFrame},
        {"ffmpegFramesPerSecond", ffmpegFps},
        {"ffmpegCpuSecondsPerSecond", ffmpegCpu},
        {"hostCpuToFfmpegCpu", ffmpegCpu > 0 ? hostCpu / ffmpegCpu : 0.0},
        {"hostRssStreamingMiB", rssMiB},
        {"idleFrames", idleFrames},
        {"idleCpuPercent", idleCpuPercent},
        {"idleRssMiB", idleRssMiB},
    });
    std::cout << figures.dump() << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "e2e_bench: " << error.what() << std::endl;
        return 1;
    }
}
