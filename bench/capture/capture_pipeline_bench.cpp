// Frame pipeline figures per screen size, each on a private Xvfb with a
// screen that changes all the time: median grab, scale and encode times, and
// the whole-process CPU use while streaming at 15 fps, beside ffmpeg's x11grab
// + scale + mjpeg at the same output size.
#include "capture/output_size.h"
#include "capture/screen_capture.h"
#include "capture/tiled_jpeg_encoder.h"
#include "manual_queue.h"
#include "platform/x11/frame_scaler.h"
#include "platform/x11/screen_grabber.h"
#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_screen_stream.h"
#include "x_fixture.h"

#include <xcb/xcb.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A child process that shows a detailed picture and scrolls it 30 times a
// second: across the whole screen, or (partial) only inside a 320 x 240 area,
// like a video or an animation on an otherwise still desktop.
pid_t startAnimator(const std::string& display, int width, int height, bool partial) {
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
    const int areaX = width / 2;
    const int areaY = height / 3;
    for (int offset = 0;; offset = (offset + 7) % width) {
        if (partial) {
            xcb_copy_area(c, pixmap, window, gc, std::int16_t(offset), 0, std::int16_t(areaX),
                          std::int16_t(areaY), 320, 240);
        } else {
            xcb_copy_area(c, pixmap, window, gc, std::int16_t(offset), 0, 0, 0,
                          std::uint16_t(width), std::uint16_t(height));
        }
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

struct StageTimes {
    double grab = 0, scale = 0, encode = 0, total = 0;
    double tiles = 0;  // share of tiles coded afresh, median
    bool sharedMemory = false;
    std::size_t jpegBytes = 0;
};

StageTimes measureStages(const std::string& display, int width, int height, deskling::FrameSize out,
                         bool partial) {
    using namespace deskling::platform::x11;
    StageTimes result;
    std::string error;
    auto connection = XcbConnection::open(display, error);
    auto grabber =
        connection ? ScreenGrabber::create(*connection, width, height, true, error) : nullptr;
    if (!grabber) {
        std::fprintf(stderr, "grabber: %s\n", error.c_str());
        return result;
    }
    result.sharedMemory = grabber->usesSharedMemory();
    // As the stream does it: the frame buffer is scaled again only where the
    // screen changed (here: where the animator draws).
    std::vector<std::uint8_t> kept(std::size_t(out.width) * out.height * 4);
    const PixelRect changed =
        partial ? PixelRect{width / 2, height / 3, 320, 240} : PixelRect{0, 0, width, height};
    scaleFrame(grabber->grab(0, 0, width, height), std::size_t(width) * 4, width, height,
               kept.data(), std::size_t(out.width) * 4, out.width, out.height);
    deskling::TiledJpegEncoder encoder;
    std::vector<double> grabs, scales, encodes, totals, tiles;
    for (int i = 0; i < 120; ++i) {
        const auto t0 = Clock::now();
        std::uint8_t* pixels = grabber->grabRows(0, 0, width, height, changed.y, changed.height);
        const auto t1 = Clock::now();
        const double c1 = threadCpuMs();
        scaleRegion(pixels, std::size_t(width) * 4, width, height, kept.data(),
                    std::size_t(out.width) * 4, out.width, out.height, changed);
        const double c2 = threadCpuMs();
        auto jpeg = encoder.encode(kept.data(), out.width, out.height, std::size_t(out.width) * 4);
        const double c3 = threadCpuMs();
        result.jpegBytes = jpeg ? jpeg->size() : 0;
        const double share = double(encoder.lastEncodedTiles()) /
                             double(std::max<std::size_t>(1, encoder.tileCount()));
        // After warm-up, and only frames that show the kind of change measured.
        if (i >= 20 && (partial ? share > 0 && share < 1 : share == 1)) {
            tiles.push_back(share);
            const double grab = std::chrono::duration<double, std::milli>(t1 - t0).count();
            grabs.push_back(grab);
            scales.push_back(c2 - c1);
            encodes.push_back(c3 - c2);
            totals.push_back(grab + (c3 - c1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(37));  // let the screen change
    }
    result.grab = median(grabs);
    result.scale = median(scales);
    result.encode = median(encodes);
    result.total = median(totals);
    result.tiles = median(tiles);
    return result;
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
    capture->onFrame = [&](std::vector<std::uint8_t>) { ++frames; };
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
    const double duration = argc > 1 ? std::atof(argv[1]) : 6.0;
    const std::pair<int, int> sizes[] = {{1920, 1080}, {2560, 1440}, {1440, 900}};
    double load[3] = {};
    if (getloadavg(load, 3) == 3) {
        std::printf("load average %.2f %.2f %.2f on %ld cores (other work skews the figures)\n",
                    load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    }
    std::printf(
        "grab: wall time of the SHM read (mostly the server's work); scale, enc: CPU time of the "
        "thread\n");
    std::printf("%-7s %-10s %-9s %4s %7s %8s %7s %7s %6s %7s | %8s %5s | %8s %5s\n", "change",
                "screen", "frame", "shm", "grab ms", "scale ms", "enc ms", "sum ms", "tiles",
                "jpeg KB", "cpu s/s", "fps", "ffmpeg", "ratio");
    for (bool partial : {false, true}) {
        for (auto [width, height] : sizes) {
            deskling::testing::PrivateXServer server(width, height);
            if (!server.running()) {
                std::fprintf(stderr, "cannot start Xvfb %dx%d\n", width, height);
                return 1;
            }
            const std::string display = server.displayName();
            const pid_t animator = startAnimator(display, width, height, partial);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const deskling::FrameSize out = deskling::outputSize(width, height);
            const StageTimes stages = measureStages(display, width, height, out, partial);
            const Streaming ours = measureStreaming(display, duration);
            const Streaming ffmpeg = measureFfmpeg(display, width, height, out, duration);
            stopChild(animator);
            std::printf(
                "%-7s %4dx%-5d %4dx%-4d %4s %7.2f %8.2f %7.2f %7.2f %5.0f%% %7.0f | %8.3f %5.1f | "
                "%8.3f %5.2f\n",
                partial ? "320x240" : "whole", width, height, out.width, out.height,
                stages.sharedMemory ? "yes" : "no", stages.grab, stages.scale, stages.encode,
                stages.total, stages.tiles * 100, stages.jpegBytes / 1024.0, ours.cpuPerSecond,
                ours.framesPerSecond, ffmpeg.cpuPerSecond,
                ffmpeg.cpuPerSecond > 0 ? ours.cpuPerSecond / ffmpeg.cpuPerSecond : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
