// The shared PipeWire worker as the KWin backend uses it (the pointer as metadata beside the
// picture, drawn in by the worker), against a video source of the test's own on the KWin
// session's PipeWire: KWin's virtual backend sends no frames, a source of our own does.
#include "platform/mutter/pipewire_worker.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace deskling {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320, kHeight = 240, kCursorSide = 16;
constexpr std::uint32_t kBackground = 0xff204060;  // 0xAARRGGBB
constexpr std::uint32_t kCursorColour = 0xffff0000;

// How a source offers its frame rate.
enum class SourceRate {
    range,  // a highest rate from 1 to 60 a second, as Mutter and KWin offer their screens
    fixed,  // one highest rate, 30 a second, as KWin offers an output of that refresh rate
};

// A video source on a PipeWire daemon: a plain picture, with the cursor as metadata at a
// position the test sets.
class VideoSource {
public:
    VideoSource(const std::string& remote, SourceRate offered) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-source", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_lock(loop_);
        pw_thread_loop_start(loop_);
        core_ = pw_context_connect(
            context_, pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr), 0);
        if (core_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            return;
        }
        stream_ = pw_stream_new(core_, "deskling-test-source",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                   const char*) {
            auto* self = static_cast<VideoSource*>(data);
            if (state == PW_STREAM_STATE_PAUSED && self->node_ == 0) {
                self->node_ = pw_stream_get_node_id(self->stream_);
                pw_thread_loop_signal(self->loop_, false);
            }
        };
        events_.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
            if (id == SPA_PARAM_Format && param != nullptr) {
                auto* self = static_cast<VideoSource*>(data);
                spa_video_info_raw info{};
                if (spa_format_video_raw_parse(param, &info) >= 0 &&
                    info.max_framerate.denom > 0) {
                    self->maxRate_ = double(info.max_framerate.num) / info.max_framerate.denom;
                }
                self->formatChosen();
            }
        };
        events_.process = [](void* data) { static_cast<VideoSource*>(data)->produce(); };
        // The pictures are in memory files of the source's own, as a compositor's are.
        events_.add_buffer = [](void*, pw_buffer* b) {
            spa_data& d = b->buffer->datas[0];
            const std::size_t size = std::size_t(kWidth) * kHeight * 4;
            const int fd = ::memfd_create("deskling-test-source", MFD_CLOEXEC);
            if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) return;
            void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped == MAP_FAILED) return;
            d.type = SPA_DATA_MemFd;
            d.fd = fd;
            d.mapoffset = 0;
            d.maxsize = std::uint32_t(size);
            d.data = mapped;
            d.flags = SPA_DATA_FLAG_READWRITE;
        };
        events_.remove_buffer = [](void*, pw_buffer* b) {
            spa_data& d = b->buffer->datas[0];
            if (d.data != nullptr) ::munmap(d.data, d.maxsize);
            if (d.type == SPA_DATA_MemFd) ::close(int(d.fd));
        };
        pw_stream_add_listener(stream_, &hook_, &events_, this);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{kWidth, kHeight};
        spa_fraction variable{0, 1};
        spa_fraction fixed{30, 1};
        spa_fraction lowest{1, 1};
        spa_fraction highest{60, 1};
        const spa_pod* params[] = {
            offered == SourceRate::range
                ? static_cast<const spa_pod*>(spa_pod_builder_add_object(
                      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                      SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                      SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                      SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
                      SPA_POD_CHOICE_RANGE_Fraction(&highest, &lowest, &highest)))
                : static_cast<const spa_pod*>(spa_pod_builder_add_object(
                      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                      SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                      SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                      SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
                      SPA_POD_Fraction(&fixed)))};
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER |
                                                       PW_STREAM_FLAG_ALLOC_BUFFERS),
                          params, 1);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (node_ == 0 && std::chrono::steady_clock::now() < until) {
            pw_thread_loop_timed_wait(loop_, 1);
        }
        pw_thread_loop_unlock(loop_);
    }

    ~VideoSource() {
        if (loop_ != nullptr) pw_thread_loop_stop(loop_);
        if (stream_ != nullptr) pw_stream_destroy(stream_);
        if (core_ != nullptr) pw_core_disconnect(core_);
        if (context_ != nullptr) pw_context_destroy(context_);
        if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
    }

    [[nodiscard]] std::uint32_t node() const { return node_; }
    // The highest frame rate agreed with the reader, 0 until a format is chosen.
    [[nodiscard]] double maxRate() {
        pw_thread_loop_lock(loop_);
        const double rate = maxRate_;
        pw_thread_loop_unlock(loop_);
        return rate;
    }

    // Sends one picture with the cursor's hot spot at (x, y).
    void send(int x, int y) {
        pw_thread_loop_lock(loop_);
        cursorX_ = x;
        cursorY_ = y;
        pw_stream_trigger_process(stream_);
        pw_thread_loop_unlock(loop_);
    }

private:
    void formatChosen() {
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const int cursorMeta = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) +
                               kCursorSide * kCursorSide * 4;
        const spa_pod* params[] = {
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(kWidth * kHeight * 4),
                SPA_PARAM_BUFFERS_stride, SPA_POD_Int(kWidth * 4))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                SPA_POD_Int(int(sizeof(spa_meta_header))))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(cursorMeta)))};
        pw_stream_update_params(stream_, params, 3);
    }

    void produce() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (b == nullptr) return;
        spa_data& data = b->buffer->datas[0];
        if (data.data == nullptr || data.maxsize < std::uint32_t(kWidth * kHeight * 4)) {
            pw_stream_queue_buffer(stream_, b);
            return;
        }
        auto* pixels = static_cast<std::uint32_t*>(data.data);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = kBackground;  // BGRx words
        data.chunk->offset = 0;
        data.chunk->stride = kWidth * 4;
        data.chunk->size = kWidth * kHeight * 4;
        if (auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(
                b->buffer, SPA_META_Cursor,
                sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) +
                    kCursorSide * kCursorSide * 4))) {
            cursor->id = 1;
            cursor->position = {cursorX_, cursorY_};
            cursor->hotspot = {2, 3};
            cursor->bitmap_offset = sizeof(spa_meta_cursor);
            auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
            bitmap->format = SPA_VIDEO_FORMAT_RGBA;
            bitmap->size = {kCursorSide, kCursorSide};
            bitmap->stride = kCursorSide * 4;
            bitmap->offset = sizeof(spa_meta_bitmap);
            auto* rgba = SPA_PTROFF(bitmap, bitmap->offset, std::uint8_t);
            for (int i = 0; i < kCursorSide * kCursorSide; ++i) {
                rgba[i * 4 + 0] = 0xff;  // red, opaque
                rgba[i * 4 + 1] = 0;
                rgba[i * 4 + 2] = 0;
                rgba[i * 4 + 3] = 0xff;
            }
        }
        pw_stream_queue_buffer(stream_, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook hook_{};
    pw_stream_events events_{};
    std::uint32_t node_ = 0;
    int cursorX_ = 0;
    int cursorY_ = 0;
    double maxRate_ = 0;
};

// The node a worker reads, with nothing that ends it.
class SourceNode final : public platform::mutter::CastNode {
public:
    explicit SourceNode(std::uint32_t node) : node_(node) {}
    std::uint32_t nodeID() const override { return node_; }
    int addListener(std::function<void(const std::string&)>) override { return 1; }
    void removeListener(int) override {}

private:
    std::uint32_t node_;
};

// The frames a worker delivers, copied out as 0xRRGGBB.
class Frames final : public platform::StreamOutput, public platform::StreamDelegate {
public:
    void didOutputSampleBuffer(const platform::SampleBuffer& sample,
                               platform::StreamOutputType) override {
        if (!sample.imageBuffer) return;
        const platform::PixelBuffer& image = *sample.imageBuffer;
        std::vector<std::uint32_t> rgb(std::size_t(image.width) * std::size_t(image.height));
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.data + std::size_t(y) * image.bytesPerRow +
                                        std::size_t(x) * 4;
                rgb[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
                    (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            }
        }
        std::lock_guard lock(mutex);
        frames.push_back(std::move(rgb));
        changed.notify_all();
    }
    void didStopWithError(const platform::CaptureError& error) override {
        std::lock_guard lock(mutex);
        ended = error.description;
        changed.notify_all();
    }
    // Waits for a frame after the first `after` where `check` holds.
    bool waitFor(std::size_t after,
                 const std::function<bool(const std::vector<std::uint32_t>&)>& check,
                 std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (std::size_t i = after; i < frames.size(); ++i) {
                if (check(frames[i])) return true;
            }
            return ended.has_value();
        }) && !ended;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint32_t>> frames;
    std::optional<std::string> ended;
};

std::uint32_t at(const std::vector<std::uint32_t>& frame, int x, int y) {
    return frame[std::size_t(y) * kWidth + std::size_t(x)];
}

void PrintTo(SourceRate rate, std::ostream* out) {
    *out << (rate == SourceRate::range ? "range" : "fixed");
}

class MetadataCursorTest : public ::testing::TestWithParam<SourceRate> {};

// Also: a source that offers a range of rates records no more frames than the stream sends (a
// compositor's every frame is a whole repaint); one that offers a single higher rate still
// streams.
TEST_P(MetadataCursorTest, TheWorkerDrawsThePointerWhereTheMetadataPutsIt) {
    const char* runtime = std::getenv("DESKLING_KWIN_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        GTEST_SKIP() << "no headless KWin session: DESKLING_KWIN_RUNTIME_DIR is not set";
    }
    const std::string remote = std::string(runtime) + "/pipewire-0";
    VideoSource source(remote, GetParam());
    ASSERT_NE(source.node(), 0u) << "the test's video source did not start";

    auto frames = std::make_shared<Frames>();
    platform::StreamConfiguration configuration;
    configuration.width = kWidth;
    configuration.height = kHeight;
    configuration.showsCursor = true;
    configuration.minimumFrameInterval = {1, 15};
    platform::mutter::PipeWireCast cast;
    cast.node = std::make_shared<SourceNode>(source.node());
    cast.pipewireRemote = remote;
    cast.desktop = "KDE Plasma";
    cast.cursorMetadata = true;
    auto queue = std::make_shared<platform::SerialQueue>("metadata cursor test");
    std::string error;
    auto worker = platform::mutter::PipeWireWorker::open(
        std::move(cast), configuration, {{frames, platform::StreamOutputType::screen, queue}},
        frames, error);
    ASSERT_TRUE(worker) << error;
    std::thread loop([&] { worker->run(); });

    // The hot spot at (100, 50) puts the picture's corner at (98, 47).
    const auto cursorAt = [](int left, int top) {
        return [=](const std::vector<std::uint32_t>& f) {
            return at(f, left + 1, top + 1) == 0xff0000 && at(f, left - 2, top - 2) == 0x204060 &&
                   at(f, left + kCursorSide + 1, top + kCursorSide + 1) == 0x204060;
        };
    };
    bool drawn = false;
    // Sent until the worker has connected and reads them.
    for (int i = 0; i < 50 && !drawn; ++i) {
        source.send(100, 50);
        drawn = frames->waitFor(0, cursorAt(98, 47), 200ms);
    }
    EXPECT_TRUE(drawn) << frames->count() << " frames, none with the pointer at its place";
    // The pointer moves alone: a new frame shows it at its new place, the old place cleared.
    const std::size_t seen = frames->count();
    bool moved = false;
    for (int i = 0; i < 50 && !moved; ++i) {
        source.send(200, 150);
        moved = frames->waitFor(
            seen,
            [&](const std::vector<std::uint32_t>& f) {
                return cursorAt(198, 147)(f) && at(f, 99, 48) == 0x204060;
            },
            200ms);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(source.maxRate(), GetParam() == SourceRate::range ? 15.0 : 30.0);
    worker->stop();
    loop.join();
}

INSTANTIATE_TEST_SUITE_P(Rates, MetadataCursorTest,
                         ::testing::Values(SourceRate::range, SourceRate::fixed));

}  // namespace
}  // namespace deskling
