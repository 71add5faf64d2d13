// Figures of the built deskling-host over a link shaped like home Wi-Fi: the host (headless, on
// its own virtual display) in one network namespace, deskling-device in another, joined by a
// veth pair shaped on both ends. For each picture an X client draws on the host's display (a
// scrolling page, a video-sized area, the whole screen), it prints the frames per second the
// device gets, the delay from a change drawn to the frame that shows it at the device (each
// step carries its number, read back from the saved frames), bytes per frame and the host's
// CPU. Then it measures, on those frames, what other entropy coding would cost and save. The
// last line is one JSON object with all the figures.
//
// Needs root (network namespaces).
//
//   link_bench [--rate-mbit R] [--delay-ms D] [--jitter-ms J] [--loss-percent L]
//              [--seconds S] [--steps-per-second N] [--pictures scrolling,video,fullscreen]
//              [--port P] [--sample-frames N] [--repeats N] [--part all|link|coding]
//              [--frames DIR]
//
// --frames DIR keeps the sample frames there (DIR/<picture>/); with --part coding the study
// runs on the frames a former run kept there, without a link.

#include <signal.h>
#include <sys/stat.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "coding_options.h"
#include "pictures.h"
#include "process_usage.h"
#include "programs.h"
#include "shaped_link.h"

namespace deskling::bench {
namespace {

using testing::ChildProcess;
using testing::isEvent;

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted = true; }

[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

void checkInterrupted() {
    if (interrupted) die("interrupted");
}

// CLOCK_MONOTONIC, the clock of the device's event times.
double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps in short steps, so that Ctrl+C ends the run soon.
void sleepSeconds(double seconds) {
    const double end = monotonicNow() + seconds;
    for (double left = seconds; left > 0; left = end - monotonicNow()) {
        checkInterrupted();
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.1)));
    }
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::max(0.0, fraction * double(values.size()) - 1e-9));
    return values[std::min(rank, values.size() - 1)];
}

struct Settings {
    LinkShape shape;
    double seconds = 10;
    double stepsPerSecond = 30;
    std::vector<std::string> pictures = {"scrolling", "video", "fullscreen"};
    int port = 47123;
    int sampleFrames = 16;
    int repeats = 3;
    std::string part = "all";
    std::string framesFolder;
};

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 == argc) die(option + " needs a value");
        const std::string value = argv[i + 1];
        const auto real = [&] {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || v < 0) die(option + " takes a number ≥ 0");
            return v;
        };
        if (option == "--rate-mbit")
            s.shape.rateMbit = real();
        else if (option == "--delay-ms")
            s.shape.delayMs = real();
        else if (option == "--jitter-ms")
            s.shape.jitterMs = real();
        else if (option == "--loss-percent")
            s.shape.lossPercent = real();
        else if (option == "--seconds")
            s.seconds = real();
        else if (option == "--steps-per-second")
            s.stepsPerSecond = real();
        else if (option == "--port")
            s.port = int(real());
        else if (option == "--sample-frames")
            s.sampleFrames = int(real());
        else if (option == "--repeats")
            s.repeats = int(real());
        else if (option == "--part")
            s.part = value;
        else if (option == "--frames")
            s.framesFolder = value;
        else if (option == "--pictures") {
            s.pictures.clear();
            std::istringstream list(value);
            for (std::string name; std::getline(list, name, ',');) s.pictures.push_back(name);
        } else {
            die("unknown option " + option);
        }
    }
    if (s.part != "all" && s.part != "link" && s.part != "coding")
        die("--part is all, link or coding");
    if (s.part == "coding" && s.framesFolder.empty()) die("--part coding needs --frames DIR");
    if (s.shape.rateMbit <= 0 || s.stepsPerSecond <= 0 || s.seconds <= 0)
        die("rates and times must be above 0");
    if (s.port < 1 || s.port > 65535) die("--port is 1 to 65535");
    if (s.sampleFrames < 2) s.sampleFrames = 2;
    for (const auto& p : s.pictures) {
        if (p != "scrolling" && p != "video" && p != "fullscreen") die("unknown picture " + p);
    }
    return s;
}

// A folder only this user may enter, made fresh.
std::filesystem::path privateFolder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkdir(path.c_str(), 0700) != 0) die("cannot make the folder " + path.string());
    return path;
}

// Steps a picture at a steady rate on a thread of its own, noting when each step was drawn.
class Animation {
public:
    Animation(Picture& picture, double perSecond) : drawnAt_(1u << 16, 0.0) {
        thread_ = std::thread([this, &picture, perSecond] {
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / perSecond));
            auto next = std::chrono::steady_clock::now();
            for (std::uint32_t step = 1; !stop_ && step < drawnAt_.size(); ++step) {
                picture.step(std::uint16_t(step));
                drawnAt_[step] = monotonicNow();
                steps_ = step;
                next += period;
                const auto now = std::chrono::steady_clock::now();
                if (next < now) next = now;  // late: no burst to catch up
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Animation() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // When a step was drawn; valid for steps up to steps() once stopped.
    [[nodiscard]] double drawnAt(std::uint16_t step) const { return drawnAt_[step]; }
    [[nodiscard]] long drawnBetween(double from, double to) const {
        long count = 0;
        for (std::uint32_t s = 1; s <= steps_; ++s)
            count += drawnAt_[s] >= from && drawnAt_[s] <= to;
        return count;
    }

private:
    std::vector<double> drawnAt_;
    std::atomic<std::uint32_t> steps_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The luma of a JPEG file.
bool decodeLuma(const std::string& path, std::vector<std::uint8_t>& luma, int& width, int& height) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                  &colourspace) == 0;
    if (ok) {
        luma.resize(std::size_t(width) * std::size_t(height));
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), luma.data(), width, 0, height,
                           TJPF_GRAY, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

struct PictureFigures {
    std::string name;
    double stepsPerSecond = 0, framesPerSecond = 0, bytesPerFrame = 0, hostCpu = 0;
    double latencyMedianMs = 0, latencyP95Ms = 0;
    std::size_t frames = 0, latencySamples = 0, unreadable = 0;
    SampleFrames sample;
};

struct Session {
    const ShapedLink& link;
    pid_t host;
    std::string code, port, display;
    int displayWidth;
};

PictureFigures runPicture(const Session& session, const Settings& settings, const std::string& name,
                          const std::filesystem::path& saveFolder) {
    PictureFigures f;
    f.name = name;
    const auto saved = privateFolder(saveFolder / name);
    ChildProcess device(session.link.inDevice({DESKLING_DEVICE_PROGRAM, "--json", "--code",
                                               session.code, "--host", session.link.hostAddress(),
                                               "--port", session.port, "--save", saved.string()}));
    if (!device.waitFor(isEvent("acknowledgement"), 30)) {
        die("no frame reached the device over the link: " + device.standardError());
    }
    auto picture = makePicture(name, session.display);
    if (!picture) die("cannot draw on the host's display " + session.display);
    double from = 0, to = 0, cpu = 0;
    {
        Animation animation(*picture, settings.stepsPerSecond);
        sleepSeconds(1.5);  // the first whole frames and the connection's start are not measured
        from = monotonicNow();
        const double cpuFrom = cpuSeconds(session.host).value_or(0);
        sleepSeconds(settings.seconds);
        to = monotonicNow();
        cpu = cpuSeconds(session.host).value_or(0) - cpuFrom;
        animation.stop();
        f.stepsPerSecond = double(animation.drawnBetween(from, to)) / (to - from);

        // Every frame that shows a step not shown before: arrival minus that step's drawing.
        std::vector<double> latencies;
        std::vector<std::string> files;
        long bytes = 0;
        int newest = 0;
        std::vector<std::uint8_t> luma;
        for (const auto& event : device.objects()) {
            if (event.value("event", "") != "frame") continue;
            const double at = event["monotonic"];
            if (at < from || at > to) continue;
            ++f.frames;
            bytes += event["bytes"].get<long>();
            const std::string path = event.value("saved", "");
            files.push_back(path);
            int width = 0, height = 0;
            if (!decodeLuma(path, luma, width, height))
                die("a saved frame does not decode: " + path);
            const auto step = readMarker(luma.data(), width, height, width, session.displayWidth,
                                         picture->marker());
            if (!step) {
                ++f.unreadable;
                continue;
            }
            if (*step > newest) {
                newest = *step;
                latencies.push_back(at - animation.drawnAt(*step));
            }
        }
        f.framesPerSecond = double(f.frames) / (to - from);
        f.bytesPerFrame = f.frames > 0 ? double(bytes) / double(f.frames) : 0;
        f.hostCpu = cpu / (to - from);
        f.latencyMedianMs = percentile(latencies, 0.5) * 1000;
        f.latencyP95Ms = percentile(latencies, 0.95) * 1000;
        f.latencySamples = latencies.size();
        // Frames spread over the run for the coding study.
        for (int i = 0; i < settings.sampleFrames && !files.empty(); ++i) {
            f.sample.files.push_back(
                files[std::size_t(i) * files.size() / std::size_t(settings.sampleFrames)]);
        }
        const auto area = picture->area();
        if (!files.empty()) {
            int width = 0, height = 0;
            decodeLuma(files.front(), luma, width, height);
            const double scale = double(width) / double(session.displayWidth);
            f.sample.changing = {int(area[0] * scale), int(area[1] * scale),
                                 int(area[2] * scale + 0.999), int(area[3] * scale + 0.999)};
        }
    }
    picture->hide();
    device.signal(SIGINT);
    device.wait(10);
    return f;
}

void keepFrames(const std::filesystem::path& folder, const std::string& name,
                SampleFrames& sample) {
    const auto into = folder / name;
    std::filesystem::create_directories(into);
    std::filesystem::permissions(into, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    for (const auto& entry : std::filesystem::directory_iterator(into)) {
        if (entry.path().extension() == ".jpg") std::filesystem::remove(entry.path());
    }
    for (auto& file : sample.files) {
        const auto kept = into / file.filename();
        std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing);
        file = kept;
    }
    std::ofstream(into / "changing") << sample.changing[0] << ' ' << sample.changing[1] << ' '
                                     << sample.changing[2] << ' ' << sample.changing[3] << '\n';
}

std::map<std::string, SampleFrames> keptFrames(const std::filesystem::path& folder,
                                               const std::vector<std::string>& names) {
    std::map<std::string, SampleFrames> pictures;
    for (const auto& name : names) {
        SampleFrames sample;
        std::ifstream changing(folder / name / "changing");
        sample.changing.resize(4);
        if (!(changing >> sample.changing[0] >> sample.changing[1] >> sample.changing[2] >>
              sample.changing[3])) {
            die("no frames of " + name + " kept in " + folder.string());
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder / name)) {
            if (entry.path().extension() == ".jpg") sample.files.push_back(entry.path());
        }
        std::sort(sample.files.begin(), sample.files.end());
        if (sample.files.size() < 2) die("too few frames of " + name + " in " + folder.string());
        pictures[name] = std::move(sample);
    }
    return pictures;
}

int run(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    nlohmann::json summary;
    std::map<std::string, SampleFrames> samples;

    if (settings.part != "coding") {
        if (::geteuid() != 0) die("network namespaces need root");
        ShapedLink::removeStale();
        const ShapedLink link(settings.shape);
        std::printf("link: %s, host %s in %s, device in %s\n", link.shaping().c_str(),
                    link.hostAddress().c_str(), link.hostNamespace().c_str(),
                    link.deviceNamespace().c_str());
        const std::filesystem::path work = privateFolder(
            std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
            ("dlink-" + std::to_string(::getpid())));
        struct RemoveWork {
            std::filesystem::path path;
            ~RemoveWork() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } removeWork{work};

        testing::ThrowawayUser user;
        auto environment = user.environment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
            environment[name] = std::nullopt;
        }
        // No system bus, so no Avahi: the service is not announced outside the namespaces.
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/deskling-link-bench";
        ChildProcess host(
            link.inHost({DESKLING_HOST_PROGRAM, "--headless", "--json", "--virtual-display",
                         "1920x1080", "--port", std::to_string(settings.port)}),
            environment);
        struct StopHost {
            ChildProcess& host;
            ~StopHost() {
                host.signal(SIGINT);
                host.wait(15);
            }
        } stopHost{host};
        const auto shared = host.waitFor(
            [](const nlohmann::json& s) {
                return s.value("sharing", false) && s["port"].is_number() &&
                       s["code"].is_string() && s["display"].is_string();
            },
            30);
        if (!shared) die("the host did not share: " + host.standardError());
        const auto state = host.objects().at(*shared);
        // The host's virtual display: its socket file is shared by every namespace, its
        // authority is in the throwaway user's runtime folder.
        ::setenv("XAUTHORITY", (user.root() / "runtime" / "deskling-host" / "Xauthority").c_str(),
                 1);
        const Session session{link,
                              host.pid(),
                              state["code"],
                              std::to_string(state["port"].get<int>()),
                              state["display"],
                              1920};

        nlohmann::json pictures = nlohmann::json::array();
        std::printf(
            "%-11s %9s %9s %11s %9s %11s %9s  (%.0f s each; latency: drawn -> at the device)\n",
            "picture", "drawn/s", "frames/s", "median ms", "p95 ms", "bytes/frame", "host CPU",
            settings.seconds);
        for (const auto& name : settings.pictures) {
            PictureFigures f = runPicture(session, settings, name, work);
            std::printf(
                "%-11s %9.1f %9.1f %11.1f %9.1f %11.0f %9.3f  (%zu latencies, %zu unread)\n",
                name.c_str(), f.stepsPerSecond, f.framesPerSecond, f.latencyMedianMs,
                f.latencyP95Ms, f.bytesPerFrame, f.hostCpu, f.latencySamples, f.unreadable);
            std::fflush(stdout);
            pictures.push_back({{"picture", name},
                                {"drawnPerSecond", f.stepsPerSecond},
                                {"framesPerSecond", f.framesPerSecond},
                                {"latencyMedianMs", f.latencyMedianMs},
                                {"latencyP95Ms", f.latencyP95Ms},
                                {"latencySamples", f.latencySamples},
                                {"unreadableFrames", f.unreadable},
                                {"bytesPerFrame", f.bytesPerFrame},
                                {"hostCpuSecondsPerSecond", f.hostCpu}});
            if (f.sample.files.size() < 2) die("too few frames of " + name + " reached the device");
            if (!settings.framesFolder.empty()) keepFrames(settings.framesFolder, name, f.sample);
            samples[name] = f.sample;
        }
        summary["link"] = {{"shaping", link.shaping()},
                           {"rateMbit", settings.shape.rateMbit},
                           {"delayMs", link.delayApplied() ? settings.shape.delayMs : 0.0},
                           {"jitterMs", link.delayApplied() ? settings.shape.jitterMs : 0.0},
                           {"lossPercent", link.lossApplied() ? settings.shape.lossPercent : 0.0},
                           {"stepsPerSecond", settings.stepsPerSecond},
                           {"seconds", settings.seconds}};
        summary["pictures"] = pictures;
        if (settings.part == "all") {
            summary["coding"] =
                studyCodingOptions(samples, settings.shape.rateMbit, settings.repeats);
        }
    } else {
        samples = keptFrames(settings.framesFolder, settings.pictures);
        summary["coding"] = studyCodingOptions(samples, settings.shape.rateMbit, settings.repeats);
    }
    std::cout << summary.dump() << std::endl;
    return 0;
}

}  // namespace
}  // namespace deskling::bench

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = deskling::bench::onSignal;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    try {
        return deskling::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "link_bench: " << error.what() << std::endl;
        return 1;
    }
}
