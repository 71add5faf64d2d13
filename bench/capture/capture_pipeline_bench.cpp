// Frame pipeline figures per screen size and share of the screen that
// changes, each on a private Xvfb where an animator redraws one area 30 times
// a second: median grab, scale and encode times for the next frame, before
// (BGRA frames: the encoder converts and finds the change itself, the band
// and the change scaled as one area) and after (as the stream does it: the
// grab compares the band of rows read to heal missed changes where it reads
// it, the composer scales, converts and compares only what changed into 4:2:0
// planes, so "scale" holds the conversion too, and the encoder codes the
// tiles the damage names), measured on the same frames; and the whole-process
// CPU use while streaming at 15 fps, beside ffmpeg's x11grab + scale + mjpeg
// at the same output size. Then the same cases on each Wayland compositor the
// test services run (wlroots, Mutter, GNOME Shell, and the desktop portal in
// front of GNOME), through the real stream and encoder, beside the X11 row's
// ffmpeg, and for GNOME the floor its own screen cast sets. The last line is one JSON object with
// every figure. Arguments: the seconds each streaming figure takes (4), and "wayland" for the
// Wayland rows alone.
#include "capture/output_size.h"
#include "capture/screen_capture.h"
#include "capture/tiled_jpeg_encoder.h"
#include "manual_queue.h"
#include "platform/frame_memory.h"
#include "platform/frames/frame_composer.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/healing_band.h"
#include "platform/helper_thread.h"
#include "platform/x11/screen_grabber.h"
#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_screen_stream.h"
#include "wayland_rows.h"
#include "x_fixture.h"

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This thread's CPU time in milliseconds: unlike wall time, it does not grow
// when other work on the machine preempts the thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The whole process's CPU: the encoder codes large changes on a helper thread as well.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A child process that shows a detailed picture and scrolls it 30 times a
// second inside `area` (the whole screen, a line of text, a video...).
pid_t startAnimator(const std::string& display, int width, int height,
                    deskling::platform::frames::PixelRect area) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
        _exit(1);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int pictureWidth = width * 2;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(pictureWidth),
                      std::uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // A desktop-like picture: a gradient backdrop, flat windows full of text-like
    // strokes, and one photo-like area with texture and noise.
    std::uint32_t seed = 12345;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::uint32_t> picture(std::size_t(pictureWidth) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            const int r = 40 + 60 * y / height;
            const int g = 70 + 80 * x / pictureWidth;
            picture[std::size_t(y) * pictureWidth + x] =
                (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | 150u;
        }
    }
    for (int w = 0; w < 8; ++w) {  // windows with lines of "words"
        const int wx = int(random() % std::uint32_t(pictureWidth - 500));
        const int wy = int(random() % std::uint32_t(height - 400));
        const int ww = 400 + int(random() % 500);
        const int wh = 300 + int(random() % 300);
        for (int y = wy; y < std::min(height, wy + wh); ++y) {
            for (int x = wx; x < std::min(pictureWidth, wx + ww); ++x) {
                picture[std::size_t(y) * pictureWidth + x] = y - wy < 24 ? 0xd0d4d8u : 0xf8f8f8u;
            }
        }
        for (int line = wy + 36; line + 10 < std::min(height, wy + wh); line += 16) {
            for (int x = wx + 10; x < std::min(pictureWidth, wx + ww) - 10;) {
                const int word = 10 + int(random() % 50);
                for (int dx = 0; dx < word && x + dx < pictureWidth; ++dx) {
                    for (int dy = 0; dy < 10; ++dy) {
                        if ((random() & 3) == 0) {
                            picture[std::size_t(line + dy) * pictureWidth + x + dx] = 0x202020u;
                        }
                    }
                }
                x += word + 8;
            }
        }
    }
    for (int y = height / 3; y < height * 2 / 3; ++y) {  // a photo
        for (int x = pictureWidth / 3; x < pictureWidth / 2; ++x) {
            const int noise = int(random() % 24) - 12;
            const int r = std::clamp(
                int(127 + 100 * std::sin(x * 0.02) * std::cos(y * 0.017)) + noise, 0, 255);
            const int g =
                std::clamp(int(110 + 80 * std::cos(x * 0.011 + y * 0.005)) + noise, 0, 255);
            picture[std::size_t(y) * pictureWidth + x] =
                (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | 90u;
        }
    }
    const int strip = 16;
    for (int y0 = 0; y0 < height; y0 += strip) {
        const int lines = std::min(strip, height - y0);
        const std::uint32_t* rows = picture.data() + std::size_t(y0) * pictureWidth;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(pictureWidth),
                      std::uint16_t(lines), 0, std::int16_t(y0), 0, screen->root_depth,
                      std::uint32_t(std::size_t(pictureWidth) * lines * 4),
                      reinterpret_cast<const std::uint8_t*>(rows));
    }
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_copy_area(c, pixmap, window, gc, 0, 0, 0, 0, std::uint16_t(width), std::uint16_t(height));
    for (int offset = 0;; offset = (offset + 7) % width) {
        xcb_copy_area(c, pixmap, window, gc, std::int16_t(offset + area.x), std::int16_t(area.y),
                      std::int16_t(area.x), std::int16_t(area.y), std::uint16_t(area.width),
                      std::uint16_t(area.height));
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (xcb_connection_has_error(c) != 0) {
            _exit(0);
        }
        usleep(33'000);
    }
}

void stopChild(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// How much of the screen changes per frame, as a share of its width and height.
struct ChangeCase {
    const char* name;
    const char* key;  // in the JSON line
    double widthShare, heightShare;
};
constexpr ChangeCase kCases[] = {
    {"1%", "1pct", 0.4, 0.025},  // a line of text being typed
    {"5%", "5pct", 0.5, 0.1},
    {"25%", "25pct", 0.5, 0.5},
    {"whole", "whole", 1.0, 1.0},
};

deskling::platform::frames::PixelRect changedArea(const ChangeCase& change, int width, int height) {
    const int w = int(std::lround(width * change.widthShare));
    const int h = int(std::lround(height * change.heightShare));
    return {change.widthShare < 1 ? width / 4 : 0, change.heightShare < 1 ? height / 4 : 0, w, h};
}

// The plain library path for the changed area (for a whole-screen change, the
// whole frame): one MIT-SHM read of it, one libyuv box scale to its size in
// the frame and one TurboJPEG compression of that as an image of its own, at
// quality 62 with 4:2:0 chroma. No rolling refresh, no cursor, no file of the
// whole frame: what the libraries alone cost for the same pixels. Grab as wall
// time, the others as thread CPU time.
struct Floor {
    // grabCpu: this thread's share of the read, which ours counts too (the round trip's calls)
    double grab = 0, grabCpu = 0, scale = 0, encode = 0;
    [[nodiscard]] double cpu() const { return grabCpu + scale + encode; }
    [[nodiscard]] double sum() const { return grab + scale + encode; }
};

struct StageFigures {
    double scale = 0, encode = 0, cpu = 0, wall = 0;  // ms; cpu: scale + encode
};

struct StageTimes {
    double grab = 0;     // ms, wall: mostly the server's work
    double grabCpu = 0;  // ms, this thread's share of it
    StageFigures before, after;
    double tiles = 0;  // share of tiles coded afresh, median
    bool sharedMemory = false;
    std::size_t jpegBytes = 0;
    Floor floor;  // medians, when a floor pass took turns
};

struct StageSamples {
    std::vector<double> scale, encode, cpu, wall;
    void add(double s, double e, double w) {
        scale.push_back(s);
        encode.push_back(e);
        cpu.push_back(s + e);
        wall.push_back(w);
    }
    StageFigures medians() const {
        return {median(scale), median(encode), median(cpu), median(wall)};
    }
};

// A second pass's changes and CPU added to the first's.
void pool(deskling::bench::WaylandRow& row, const deskling::bench::WaylandRow& more) {
    row.cpuPerFrameMs = (row.cpuPerFrameMs + more.cpuPerFrameMs) / 2;
    row.bursts.insert(row.bursts.end(), more.bursts.begin(), more.bursts.end());
    row.burstsLost += more.burstsLost;
    if (row.desktopCpuPerChangeMs >= 0 && more.desktopCpuPerChangeMs >= 0) {
        row.desktopCpuPerChangeMs = (row.desktopCpuPerChangeMs + more.desktopCpuPerChangeMs) / 2;
    }
    row.walls.insert(row.walls.end(), more.walls.begin(), more.walls.end());
    row.stamps.insert(row.stamps.end(), more.stamps.begin(), more.stamps.end());
    if (!row.stamps.empty()) {
        std::vector<double> stamps = row.stamps;
        std::sort(stamps.begin(), stamps.end());
        row.stampedMs = stamps[stamps.size() / 2];
    }
    std::vector<double> walls = row.walls;
    std::sort(walls.begin(), walls.end());
    row.wallMs = walls[walls.size() / 2];
    row.wallP95Ms = walls[std::min(walls.size() - 1, walls.size() * 95 / 100)];
}

double wallMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The library floor, taken in turns with the stream's own path on the same frames: this VM's
// cores change speed from one minute to the next, so a floor measured after ours could be
// another machine's.
class FloorPass {
public:
    FloorPass(const std::string& display, int width, int height, deskling::FrameSize out,
              const deskling::platform::frames::PixelRect& area)
        : area_(area) {
        // The area's place in the frame, out to whole frame pixels.
        const int x0 = area.x * out.width / width;
        const int y0 = area.y * out.height / height;
        const int x1 = ((area.x + area.width) * out.width + width - 1) / width;
        const int y1 = ((area.y + area.height) * out.height + height - 1) / height;
        scaledWidth_ = x1 - x0;
        scaledHeight_ = y1 - y0;
        std::string error;
        connection_ = deskling::platform::x11::XcbConnection::open(display, error);
        if (connection_) {
            grabber_ = deskling::platform::x11::ScreenGrabber::create(*connection_, width, height,
                                                                      true, error);
        }
        compressor_ = tjInitCompress();
        if (!grabber_ || compressor_ == nullptr) {
            std::fprintf(stderr, "floor: %s\n", error.c_str());
            return;
        }
        scaled_.resize(std::size_t(scaledWidth_) * scaledHeight_ * 4);
        capacity_ = tjBufSize(scaledWidth_, scaledHeight_, TJSAMP_420);
        jpeg_ = tjAlloc(int(capacity_));
    }
    ~FloorPass() {
        if (jpeg_ != nullptr) tjFree(jpeg_);
        if (compressor_ != nullptr) tjDestroy(compressor_);
    }
    FloorPass(const FloorPass&) = delete;
    FloorPass& operator=(const FloorPass&) = delete;

    [[nodiscard]] bool ready() const { return jpeg_ != nullptr; }

    Floor run() {
        Floor pass;
        const auto t0 = Clock::now();
        const double g0 = threadCpuMs();
        const std::uint8_t* pixels = grabber_->grab(area_.x, area_.y, area_.width, area_.height);
        pass.grab = wallMs(t0, Clock::now());
        const double c0 = threadCpuMs();
        pass.grabCpu = c0 - g0;
        libyuv::ARGBScale(pixels, area_.width * 4, area_.width, area_.height, scaled_.data(),
                          scaledWidth_ * 4, scaledWidth_, scaledHeight_, libyuv::kFilterBox);
        const double c1 = threadCpuMs();
        unsigned long size = capacity_;
        tjCompress2(compressor_, scaled_.data(), scaledWidth_, 0, scaledHeight_, TJPF_BGRX, &jpeg_,
                    &size, TJSAMP_420, 62, TJFLAG_NOREALLOC);
        pass.scale = c1 - c0;
        pass.encode = threadCpuMs() - c1;
        return pass;
    }

private:
    deskling::platform::frames::PixelRect area_;
    int scaledWidth_ = 0, scaledHeight_ = 0;
    std::unique_ptr<deskling::platform::x11::XcbConnection> connection_;
    std::unique_ptr<deskling::platform::x11::ScreenGrabber> grabber_;
    tjhandle compressor_ = nullptr;
    std::vector<std::uint8_t> scaled_;
    unsigned long capacity_ = 0;
    unsigned char* jpeg_ = nullptr;
};

// As the stream does it: the changed area and the next band of rows are read
// into the kept frame, scaled into the frame and encoded. Before and after
// take turns going first, on the same frames, and so does the floor when one is given
// (every other frame before our read, else after our coding).
StageTimes measureStages(const std::string& display, int width, int height, deskling::FrameSize out,
                         const deskling::platform::frames::PixelRect& changed,
                         FloorPass* floor = nullptr) {
    using namespace deskling::platform::x11;
    using namespace deskling::platform::frames;
    StageTimes result;
    std::string error;
    auto connection = XcbConnection::open(display, error);
    auto grabber = connection ? ScreenGrabber::create(*connection, width, height, true, error,
                                                      healingBandRows(height))
                              : nullptr;
    if (!grabber) {
        std::fprintf(stderr, "grabber: %s\n", error.c_str());
        return result;
    }
    result.sharedMemory = grabber->usesSharedMemory();
    const std::size_t outRow = std::size_t(out.width) * 4;
    std::vector<std::uint8_t> keptBefore(outRow * out.height);
    const std::size_t sourceRow = std::size_t(width) * 4;
    scaleFrame(grabber->grab(0, 0, width, height), sourceRow, width, height, keptBefore.data(),
               outRow, out.width, out.height);
    deskling::TiledJpegEncoder before, after;
    // After: as the stream does it, the composer writing the changed rows into 4:2:0 planes.
    deskling::platform::StreamConfiguration configuration;
    configuration.width = out.width;
    configuration.height = out.height;
    configuration.pixelFormat = deskling::platform::PixelFormat::ycbcr420;
    FrameComposer composer(configuration, width, height);
    before.encode(keptBefore.data(), out.width, out.height, outRow);
    composer.acquire();
    after.encode(
        *composer.compose(grabber->frame(), sourceRow, {{0, 0, width, height}}, {}).imageBuffer);
    const int band = healingBandRows(height);
    int healRow = 0;
    StageSamples beforeSamples, afterSamples;
    std::vector<double> grabs, grabCpus, tiles, floorGrabs, floorGrabCpus, floorScales, floorEncodes;
    for (int i = 0; i < 120; ++i) {
        healRow = healRow >= height ? 0 : healRow;
        const PixelRect regions[] = {changed,
                                     {0, healRow, width, std::min(band, height - healRow)}};
        healRow += band;
        // The floor goes first every other frame: the first read after the pause also wakes
        // the server, which would otherwise always fall to our path.
        Floor plain;
        if (floor != nullptr && i % 2 == 1) plain = floor->run();
        const auto t0 = Clock::now();
        const double g0 = threadCpuMs();
        // As the stream reads: exactly the change where the server copies rectangles into
        // the segment, else its whole rows, composed whole; the band compared where it is read.
        ScreenGrabber::Box healed;
        const ScreenGrabber::RowSpan band{regions[1].y, regions[1].height};
        std::vector<PixelRect> composed = {regions[0]};
        if (regions[0].width < width && grabber->copiesRectangles(width, height)) {
            grabber->grabRectangles(
                0, 0, width, height,
                {{regions[0].x, regions[0].y, regions[0].width, regions[0].height}}, band, healed);
        } else {
            grabber->grabRowSpans(0, 0, width, height, {{regions[0].y, regions[0].height}}, band,
                                  healed);
            composed = {{0, regions[0].y, width, regions[0].height}};
        }
        if (healed.width > 0) composed.push_back({healed.x, healed.y, healed.width, healed.height});
        const double grabCpu = threadCpuMs() - g0;
        const auto t1 = Clock::now();
        const double grab = wallMs(t0, t1);
        bool coded = false;
        const auto runBefore = [&] {
            const auto w0 = Clock::now();
            const double c0 = processCpuMs();
            scaleRegion(grabber->frame(), sourceRow, width, height, keptBefore.data(), outRow,
                        out.width, out.height, unite(regions[0], regions[1]));
            const double c1 = processCpuMs();
            before.encode(keptBefore.data(), out.width, out.height, outRow);
            const double c2 = processCpuMs();
            return std::array<double, 3>{c1 - c0, c2 - c1, wallMs(w0, Clock::now())};
        };
        const auto runAfter = [&] {
            const auto w0 = Clock::now();
            const double c0 = processCpuMs();
            composer.acquire();
            const auto sample = composer.compose(grabber->frame(), sourceRow, composed, {});
            const double c1 = processCpuMs();
            // As the host takes it: the file's pieces, not joined.
            auto jpeg = after.encodeFile(*sample.imageBuffer,
                                         sample.dirtyRects ? &*sample.dirtyRects : nullptr);
            const double c2 = processCpuMs();
            result.jpegBytes = jpeg ? jpeg->size() : 0;
            coded = after.lastEncodedTiles() > 0;
            return std::array<double, 3>{c1 - c0, c2 - c1, wallMs(w0, Clock::now())};
        };
        std::array<double, 3> b{}, a{};
        if (i % 2 == 0) {
            b = runBefore();
            a = runAfter();
            if (floor != nullptr) plain = floor->run();
        } else {
            a = runAfter();
            b = runBefore();
        }
        // After warm-up, and only frames in which the animator had drawn.
        if (i >= 20 && coded) {
            grabs.push_back(grab);
            grabCpus.push_back(grabCpu);
            tiles.push_back(double(after.lastEncodedTiles()) /
                            double(std::max<std::size_t>(1, after.tileCount())));
            beforeSamples.add(b[0], b[1], grab + b[2]);
            afterSamples.add(a[0], a[1], grab + a[2]);
            if (floor != nullptr) {
                floorGrabs.push_back(plain.grab);
                floorGrabCpus.push_back(plain.grabCpu);
                floorScales.push_back(plain.scale);
                floorEncodes.push_back(plain.encode);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(37));  // let the screen change
    }
    result.grab = median(grabs);
    result.grabCpu = median(grabCpus);
    result.before = beforeSamples.medians();
    result.after = afterSamples.medians();
    result.tiles = median(tiles);
    if (floor != nullptr) {
        result.floor = {median(floorGrabs), median(floorGrabCpus), median(floorScales),
                        median(floorEncodes)};
    }
    return result;
}

// The cores of a virtual machine need not be alike (this one's two have been seen to differ by
// a third in speed for this work), so CPU figures that are compared with each other, the stages
// (with the helper threads they start) and the floor, are taken on one core. Wall times are
// taken on all of them.
class OnOneCore {
public:
    explicit OnOneCore(int cpu) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCore() { sched_setaffinity(0, sizeof saved_, &saved_); }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;

private:
    cpu_set_t saved_{};
};

// DESKLING_BENCH_CPU, else the first core this process may use.
int benchCore() {
    if (const char* chosen = std::getenv("DESKLING_BENCH_CPU")) {
        return std::atoi(chosen);
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) return cpu;
    }
    return 0;
}

struct Streaming {
    double cpuPerSecond = 0;
    double framesPerSecond = 0;
};

Streaming measureStreaming(const std::string& display, double duration) {
    deskling::testing::ManualQueue mainQueue;
    deskling::platform::x11::X11DisplayService displays(mainQueue, display);
    deskling::platform::x11::X11ScreenCaptureService service(display);
    std::vector<deskling::platform::Display> list;
    displays.getShareableContent([&](deskling::platform::ShareableContent content) {
        if (auto* found = std::get_if<std::vector<deskling::platform::Display>>(&content)) {
            list = *found;
        }
    });
    mainQueue.runUntilIdle();
    if (list.empty()) {
        return {};
    }
    auto capture = deskling::ScreenCapture::create(mainQueue, service);
    int frames = 0;
    capture->onFrame = [&](deskling::JpegFile) { ++frames; };
    capture->start(list.front(), [](auto) {});
    // Let it settle, then measure.
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settle) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frames = 0;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(duration));
    while (Clock::now() < end) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    capture->onFrame = nullptr;
    capture->stop();
    mainQueue.runUntilIdle();
    return {cpu / wall, frames / wall};
}

Streaming measureFfmpeg(const std::string& display, int width, int height, deskling::FrameSize out,
                        double duration) {
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string scale =
            "scale=" + std::to_string(out.width) + ":" + std::to_string(out.height);
        const std::string seconds = std::to_string(duration);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate",
               "15", "-video_size", size.c_str(), "-i", display.c_str(), "-t", seconds.c_str(),
               "-vf", scale.c_str(), "-c:v", "mjpeg", "-fps_mode", "cfr", "-r", "15", "-f", "null",
               "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {-1, 0};
    }
    return {(cpuSeconds(RUSAGE_CHILDREN) - cpu0) / wall, 15.0};
}

}  // namespace

int main(int argc, char** argv) {
    deskling::platform::keepFrameBuffersInHeap();  // as deskling-host does
    const double duration = argc > 1 ? std::atof(argv[1]) : 4.0;
    // "wayland" as the second argument: only the Wayland rows (their ratio is then absent).
    const bool x11Rows = !(argc > 2 && std::string(argv[2]) == "wayland");
    // Private servers on the first free display from here on.
    const char* base = std::getenv("DESKLING_BENCH_DISPLAY");
    const int firstDisplay = base != nullptr ? std::atoi(base) : 170;
    const std::pair<int, int> sizes[] = {{1920, 1080}, {2560, 1440}, {1440, 900}};
    double load[3] = {};
    if (getloadavg(load, 3) == 3) {
        std::printf("load average %.2f %.2f %.2f on %ld cores (other work skews the figures)\n",
                    load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    }
    const int core = benchCore();
    std::printf(
        "ms. grab: wall time of the SHM reads (mostly the server's work), g.cpu: this thread's "
        "part; scale, enc: process CPU (the helpers included); cpu: g.cpu + scale + enc; sum: "
        "grab + scale + enc; wall: damage to JPEG. before | after. CPU figures and the floor on "
        "CPU %d alone (DESKLING_BENCH_CPU), wall times on all cores\n",
        core);
    std::printf(
        "%-6s %-10s %-9s %6s %6s | %6s %6s %6s %6s %6s | %6s %6s %6s %6s %6s %5s %6s | %7s %7s "
        "%5s\n",
        "change", "screen", "frame", "grab", "g.cpu", "scale", "enc", "cpu", "sum", "wall", "scale",
        "enc", "cpu", "sum", "wall", "tiles", "KB", "cpu s/s", "ffmpeg", "ratio");
    std::string json = "{";
    const auto put = [&json](const std::string& key, double value) {
        char number[32];
        std::snprintf(number, sizeof number, "%.4f", value);
        json += (json.size() > 1 ? ",\"" : "\"") + key + "\":" + number;
    };
    std::map<std::string, double> ffmpegCpu;  // by "<size>_<case>"
    // DESKLING_BENCH_CASES, e.g. "whole,25pct": only those cases' rows.
    const char* chosenCases = std::getenv("DESKLING_BENCH_CASES");
    const auto chosen = [chosenCases](const char* key) {
        if (chosenCases == nullptr) return true;
        const std::string list = std::string(",") + chosenCases + ",";
        return list.find(std::string(",") + key + ",") != std::string::npos;
    };
    for (const ChangeCase& change : kCases) {
        if (!x11Rows) break;
        if (!chosen(change.key)) continue;
        for (auto [width, height] : sizes) {
            deskling::testing::PrivateXServer server(width, height, firstDisplay);
            if (!server.running()) {
                std::fprintf(stderr, "cannot start Xvfb %dx%d\n", width, height);
                return 1;
            }
            const std::string display = server.displayName();
            const auto area = changedArea(change, width, height);
            const pid_t animator = startAnimator(display, width, height, area);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const deskling::FrameSize out = deskling::outputSize(width, height);
            FloorPass floorPass(display, width, height, out, area);
            if (!floorPass.ready()) {
                stopChild(animator);
                return 1;
            }
            StageTimes stages;
            {
                const OnOneCore one(core);
                stages = measureStages(display, width, height, out, area, &floorPass);
            }
            const Floor floor = stages.floor;
            const StageTimes walls = measureStages(display, width, height, out, area);
            stages.before.wall = walls.before.wall;
            stages.after.wall = walls.after.wall;
            const Streaming ours = measureStreaming(display, duration);
            const Streaming ffmpeg = measureFfmpeg(display, width, height, out, duration);
            stopChild(animator);
            const double sumBefore = stages.grab + stages.before.cpu;
            const double sumAfter = stages.grab + stages.after.cpu;
            const double ratio =
                ffmpeg.cpuPerSecond > 0 ? ours.cpuPerSecond / ffmpeg.cpuPerSecond : 0.0;
            std::printf(
                "%-6s %4dx%-5d %4dx%-4d %6.3f %6.3f | %6.3f %6.3f %6.3f %6.3f %6.3f | %6.3f %6.3f "
                "%6.3f %6.3f %6.3f %4.0f%% %6.0f | %7.3f %7.3f %5.2f\n",
                change.name, width, height, out.width, out.height, stages.grab, stages.grabCpu,
                stages.before.scale, stages.before.encode, stages.grabCpu + stages.before.cpu,
                sumBefore, stages.before.wall, stages.after.scale, stages.after.encode,
                stages.grabCpu + stages.after.cpu, sumAfter, stages.after.wall, stages.tiles * 100,
                stages.jpegBytes / 1024.0, ours.cpuPerSecond, ffmpeg.cpuPerSecond, ratio);
            std::printf(
                "floor  %4dx%-5d %4dx%-4d %6.3f %6.3f | %6.3f %6.3f %6.3f %6.3f  the change alone: "
                "one SHM grab, libyuv ARGBScale box, tjCompress2 q62 4:2:0; ours: cpu %.2f x, "
                "%+.3f ms\n",
                width, height, out.width, out.height, floor.grab, floor.grabCpu, floor.scale,
                floor.encode, floor.cpu(), floor.sum(),
                floor.cpu() > 0 ? (stages.grabCpu + stages.after.cpu) / floor.cpu() : 0.0,
                stages.grabCpu + stages.after.cpu - floor.cpu());
            std::fflush(stdout);
            const std::string key =
                std::to_string(width) + "x" + std::to_string(height) + "_" + change.key + "_";
            ffmpegCpu[key] = ffmpeg.cpuPerSecond;
            put(key + "grab_ms", stages.grab);
            put(key + "grab_cpu_ms", stages.grabCpu);
            put(key + "before_cpu_ms", stages.grabCpu + stages.before.cpu);
            put(key + "after_cpu_ms", stages.grabCpu + stages.after.cpu);
            put(key + "before_scale_ms", stages.before.scale);
            put(key + "before_encode_ms", stages.before.encode);
            put(key + "before_sum_ms", sumBefore);
            put(key + "before_wall_ms", stages.before.wall);
            put(key + "after_scale_ms", stages.after.scale);
            put(key + "after_encode_ms", stages.after.encode);
            put(key + "after_sum_ms", sumAfter);
            put(key + "after_wall_ms", stages.after.wall);
            put(key + "tiles_share", stages.tiles);
            put(key + "stream_cpu_s_per_s", ours.cpuPerSecond);
            put(key + "stream_fps", ours.framesPerSecond);
            put(key + "ffmpeg_cpu_s_per_s", ffmpeg.cpuPerSecond);
            put(key + "cpu_ratio_to_ffmpeg", ratio);
            put(key + "floor_grab_ms", floor.grab);
            put(key + "floor_scale_ms", floor.scale);
            put(key + "floor_encode_ms", floor.encode);
            put(key + "floor_grab_cpu_ms", floor.grabCpu);
            put(key + "floor_cpu_ms", floor.cpu());
            put(key + "after_to_floor_cpu", floor.cpu() > 0 ? (stages.grabCpu + stages.after.cpu) / floor.cpu() : 0.0);
            put(key + "floor_sum_ms", floor.sum());
        }
    }
    // ffmpeg cannot grab these compositors here: the ratio is to the X11 row's ffmpeg.
    const auto targets = deskling::bench::waylandTargets();
    if (targets.empty()) {
        std::printf(
            "no Wayland compositor: start the test services (scripts/services/40-mutter.sh, "
            "45-gnome-shell.sh, 50-sway.sh) for the wlroots, Mutter, GNOME Shell and portal "
            "rows\n");
    } else {
        std::printf(
            "Wayland, through the backend's stream and the encoder. cpu: process CPU per frame "
            "(ms), wall: commit to JPEG (ms, median and p95); streaming 30 changes/s, ratio to "
            "the X11 row's ffmpeg. \"+floor\": the same screen cast read by a bare PipeWire "
            "consumer, commit to the buffer showing the change (no copy, no encoding), in turns "
            "with ours; stamped: commit to the time Mutter stamped on that buffer (ms). d.cpu: "
            "the compositor's own CPU per change (ms), d.s/s: its CPU s/s while streaming; "
            "burst: the last of 6 changes 4 ms apart to its JPEG (ms), lost: bursts whose last "
            "change never showed\n%-13s %-6s %-10s %-9s %7s %7s %7s | %7s %5s %5s %7s %7s %7s %7s "
            "%s\n",
            "desktop", "change", "screen", "frame", "cpu", "wall", "p95", "cpu s/s", "fps", "ratio",
            "d.cpu", "stamped", "d.s/s", "burst", "lost");
    }
    for (const auto& target : targets) {
        for (const ChangeCase& change : kCases) {
            if (!chosen(change.key)) continue;
            const deskling::bench::WaylandCase waylandCase{change.name, change.key,
                                                           change.widthShare, change.heightShare};
            // Two passes in turns with the floor's (floor, ours, ours, floor), so that both see
            // the machine alike and neither always goes first; the changes of both pooled.
            std::optional<deskling::bench::WaylandRow> floor;
            deskling::bench::WaylandRow row;
            const auto floorPass = [&](int pass) {
                if (!target.floor) return;
                auto more = target.floor(waylandCase, pass == 0 ? duration : 0);
                if (!floor || !floor->ok) {
                    floor = std::move(more);
                } else if (more.ok) {
                    pool(*floor, more);
                }
            };
            const auto ourPass = [&](int pass) {
                auto more = target.measure(waylandCase, pass == 0 ? duration : 0);
                if (pass == 0) {
                    row = std::move(more);
                } else if (row.ok && more.ok) {
                    pool(row, more);
                }
            };
            floorPass(0);
            ourPass(0);
            ourPass(1);
            floorPass(1);
            if (floor && floor->ok) {
                std::printf(
                    "%-13s %-6s %4dx%-5d %-9s %7.3f %7.3f %7.3f | %7s %5.1f %5s %7.1f %7.3f\n",
                    (target.name + "+floor").c_str(), change.name, floor->width, floor->height, "-",
                    floor->cpuPerFrameMs, floor->wallMs, floor->wallP95Ms, "-",
                    floor->framesPerSecond, "-", floor->desktopCpuPerChangeMs, floor->stampedMs);
                const std::string key = target.name + "_floor_" + std::to_string(floor->width) +
                                        "x" + std::to_string(floor->height) + "_" + change.key +
                                        "_";
                put(key + "wall_ms", floor->wallMs);
                put(key + "wall_p95_ms", floor->wallP95Ms);
                put(key + "stamped_ms", floor->stampedMs);
                put(key + "stream_fps", floor->framesPerSecond);
                put(key + "desktop_cpu_ms", floor->desktopCpuPerChangeMs);
            } else if (floor) {
                std::printf("%-13s %-6s failed: %s\n", (target.name + "+floor").c_str(),
                            change.name, floor->error.c_str());
            }
            if (!row.ok) {
                std::printf("%-13s %-6s failed: %s\n", target.name.c_str(), change.name,
                            row.error.c_str());
                std::fflush(stdout);
                continue;
            }
            const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
            const auto x11 = ffmpegCpu.find(size + "_" + change.key + "_");
            const double ratio = x11 != ffmpegCpu.end() && x11->second > 0
                                     ? row.streamCpuPerSecond / x11->second
                                     : 0.0;
            std::vector<double> bursts = row.bursts;
            std::sort(bursts.begin(), bursts.end());
            const double burst = bursts.empty() ? -1 : bursts[bursts.size() / 2];
            std::printf(
                "%-13s %-6s %-10s %4dx%-4d %7.3f %7.3f %7.3f | %7.3f %5.1f %5.2f %7.1f %7s %7.3f "
                "%7.1f %d\n",
                target.name.c_str(), change.name, size.c_str(), row.frameWidth, row.frameHeight,
                row.cpuPerFrameMs, row.wallMs, row.wallP95Ms, row.streamCpuPerSecond,
                row.framesPerSecond, ratio, row.desktopCpuPerChangeMs, "", row.desktopCpuPerSecond,
                burst, row.burstsLost);
            std::fflush(stdout);
            const std::string key = target.name + "_" + size + "_" + change.key + "_";
            put(key + "cpu_ms", row.cpuPerFrameMs);
            put(key + "wall_ms", row.wallMs);
            put(key + "wall_p95_ms", row.wallP95Ms);
            put(key + "stream_cpu_s_per_s", row.streamCpuPerSecond);
            put(key + "stream_fps", row.framesPerSecond);
            put(key + "cpu_ratio_to_x11_ffmpeg", ratio);
            put(key + "desktop_cpu_ms", row.desktopCpuPerChangeMs);
            put(key + "desktop_stream_cpu_s_per_s", row.desktopCpuPerSecond);
            put(key + "burst_last_ms", burst);
            put(key + "bursts_lost", row.burstsLost);
        }
    }
    std::printf("%s}\n", json.c_str());
    return 0;
}
