#include "sway_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

namespace deskling::wlroots_test {

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
            return false;
        }
    }
    return true;
}

std::uint32_t Frame::rgb(int x, int y) const {
    const std::uint8_t* p = bgra.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

void FrameCollector::didOutputSampleBuffer(const platform::SampleBuffer& sample,
                                           platform::StreamOutputType) {
    if (!sample.imageBuffer) {
        return;
    }
    const platform::PixelBuffer& image = *sample.imageBuffer;
    Frame frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.dirtyRects = sample.dirtyRects;
    frame.bgra.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(frame.bgra.data() + std::size_t(row) * std::size_t(image.width) * 4,
                    image.data + std::size_t(row) * image.bytesPerRow, std::size_t(image.width) * 4);
    }
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
}

void FrameCollector::didStopWithError(const platform::CaptureError& error) {
    std::lock_guard lock(mutex_);
    error_ = error.description;
    changed_.notify_all();
}

std::optional<Frame> FrameCollector::waitForFrame(std::size_t after,
                                                  const std::function<bool(const Frame&)>& check,
                                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t seen = after;
    std::optional<Frame> found;
    changed_.wait_for(lock, timeout, [&] {
        for (; seen < frames_.size(); ++seen) {
            if (check(frames_[seen])) {
                found = frames_[seen];
                return true;
            }
        }
        return error_.has_value();
    });
    return found;
}

std::optional<std::string> FrameCollector::waitForError(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return error_.has_value(); });
    return error_;
}

std::size_t FrameCollector::count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

void SwayTest::SetUp() {
    const char* path = std::getenv("DESKLING_SWAY_WAYLAND_DISPLAY");
    if (path == nullptr || *path == '\0') {
        GTEST_SKIP() << "no headless sway: DESKLING_SWAY_WAYLAND_DISPLAY is not set "
                        "(scripts/test starts one)";
    }
    socket = path;
}

std::unique_ptr<test::WaylandTestClient> SwayTest::showWindow(std::uint32_t argb) {
    std::string error;
    auto client = test::WaylandTestClient::connect(socket, error);
    EXPECT_TRUE(client) << error;
    if (client) {
        EXPECT_TRUE(client->showWindow(argb));
    }
    return client;
}

std::shared_ptr<platform::ScreenStream> SwayTest::startStream(
    platform::ScreenCaptureService& service, const platform::Display& display,
    const std::shared_ptr<FrameCollector>& collector, bool showsCursor) {
    platform::StreamConfiguration configuration;
    configuration.width = display.width;
    configuration.height = display.height;
    configuration.minimumFrameInterval = {1, 60};
    configuration.queueDepth = 3;
    configuration.showsCursor = showsCursor;
    auto stream = service.makeStream({display, {}}, configuration, collector);
    EXPECT_FALSE(stream->addStreamOutput(collector, platform::StreamOutputType::screen, sampleQueue));
    std::optional<std::optional<platform::CaptureError>> outcome;
    stream->startCapture([&](std::optional<platform::CaptureError> e) { outcome = std::move(e); });
    EXPECT_TRUE(outcome && !outcome->has_value())
        << (outcome && *outcome ? (*outcome)->description : "no answer");
    return stream;
}

std::vector<platform::Display> listDisplays(platform::DisplayService& service,
                                            testing::ManualQueue& queue) {
    std::optional<platform::ShareableContent> content;
    service.getShareableContent([&](platform::ShareableContent c) { content = std::move(c); });
    EXPECT_FALSE(content.has_value()) << "the answer comes through the main queue";
    queue.runUntilIdle();
    if (!content) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    if (auto* error = std::get_if<platform::CaptureError>(&*content)) {
        ADD_FAILURE() << error->description;
        return {};
    }
    return std::get<std::vector<platform::Display>>(*content);
}

PrivateSway::PrivateSway() {
    const char* runner = std::getenv("DESKLING_SWAY_RUNNER");
    if (runner == nullptr || *runner == '\0') {
        log_ = "DESKLING_SWAY_RUNNER is not set";
        return;
    }
    char pattern[] = "/tmp/deskling-sway-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        log_ = "no temporary folder";
        return;
    }
    dir_ = pattern;
    pid_ = fork();
    if (pid_ == 0) {
        execl(runner, runner, dir_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto runtime = std::filesystem::path(dir_) / "runtime";
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(runtime, ignored)) {
            const std::string name = entry.path().filename();
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) {
                socket_ = entry.path();
            }
        }
        if (!socket_.empty()) {
            break;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: the log says why
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (socket_.empty()) {
        std::ifstream in(std::filesystem::path(dir_) / "sway.log");
        std::stringstream text;
        text << in.rdbuf();
        log_ = text.str();
    }
}

bool PrivateSway::command(const std::string& text) {
    std::string ipc;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(dir_) / "runtime", ignored)) {
        const std::string name = entry.path().filename();
        if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) {
            ipc = entry.path();
        }
    }
    if (ipc.empty()) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        execlp("swaymsg", "swaymsg", "-s", ipc.c_str(), text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void PrivateSway::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);  // as a crash would: no goodbye to the clients
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

PrivateSway::~PrivateSway() {
    kill();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace deskling::wlroots_test
