#include "pipewire_floor.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace deskling::bench {
namespace {

PipeWireFloor* floorOf(void* data) { return static_cast<PipeWireFloor*>(data); }

void process(void* data) { floorOf(data)->onProcess(); }
void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
    floorOf(data)->onParamChanged(id, param);
}
void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    floorOf(data)->onStateChanged(int(state), error);
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8) return false;
    }
    return true;
}

}  // namespace

struct PipeWireFloor::Hooks {
    pw_stream_events events{};
    spa_hook stream{};
};

std::unique_ptr<PipeWireFloor> PipeWireFloor::open(const std::string& remote, std::uint32_t node,
                                                   int x, int y, std::string& error) {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    std::unique_ptr<PipeWireFloor> floor(new PipeWireFloor());
    floor->x_ = x;
    floor->y_ = y;
    floor->hooks_ = std::make_unique<Hooks>();
    floor->loop_ = pw_thread_loop_new("bench floor", nullptr);
    if (floor->loop_ == nullptr) {
        error = "no PipeWire loop";
        return nullptr;
    }
    floor->context_ = pw_context_new(pw_thread_loop_get_loop(floor->loop_), nullptr, 0);
    pw_properties* where =
        remote.empty() ? nullptr : pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr);
    floor->core_ = floor->context_ ? pw_context_connect(floor->context_, where, 0) : nullptr;
    if (floor->core_ == nullptr) {
        error = std::string("PipeWire could not be reached: ") + std::strerror(errno);
        return nullptr;
    }
    floor->stream_ =
        pw_stream_new(floor->core_, "bench floor",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    floor->hooks_->events.version = PW_VERSION_STREAM_EVENTS;
    floor->hooks_->events.process = process;
    floor->hooks_->events.param_changed = paramChanged;
    floor->hooks_->events.state_changed = stateChanged;
    pw_stream_add_listener(floor->stream_, &floor->hooks_->stream, &floor->hooks_->events,
                           floor.get());

    // Any size, as fast as the desktop sends.
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle defaultSize{1920, 1080}, smallest{1, 1}, largest{16384, 16384};
    spa_fraction variable{0, 1}, defaultRate{60, 1}, lowest{0, 1}, highest{1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &lowest, &highest)));
    if (pw_thread_loop_start(floor->loop_) < 0) {
        error = "the PipeWire loop did not start";
        return nullptr;
    }
    pw_thread_loop_lock(floor->loop_);
    const int connected = pw_stream_connect(
        floor->stream_, PW_DIRECTION_INPUT, node,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(floor->loop_);
    if (connected < 0) {
        error = std::string("the stream could not be opened: ") + std::strerror(-connected);
        return nullptr;
    }
    return floor;
}

PipeWireFloor::~PipeWireFloor() {
    if (loop_ != nullptr) pw_thread_loop_stop(loop_);
    if (stream_ != nullptr) {
        spa_hook_remove(&hooks_->stream);
        pw_stream_destroy(stream_);
    }
    if (core_ != nullptr) pw_core_disconnect(core_);
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

void PipeWireFloor::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    width_ = int(info.size.width);
    height_ = int(info.size.height);
    // Memory this process can map: no DMA-BUF. As few buffers as ours asks for: left to
    // Mutter (16 of them) its own CPU per change rose and the floor came out above ours.
    // The header only for its time stamp.
    std::uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(stream_, params, 2);
}

void PipeWireFloor::onStateChanged(int state, const char* error) {
    if (pw_stream_state(state) == PW_STREAM_STATE_STREAMING) streaming_ = true;
    if (pw_stream_state(state) == PW_STREAM_STATE_ERROR) {
        std::lock_guard lock(mutex_);
        failure_ = error != nullptr ? error : "stream error";
    }
}

void PipeWireFloor::onProcess() {
    const auto now = Clock::now();
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
        if (newest != nullptr) pw_stream_queue_buffer(stream_, newest);
        newest = next;
    }
    if (newest == nullptr) return;
    const spa_data& data = newest->buffer->datas[0];
    if (data.data != nullptr && data.chunk != nullptr && data.chunk->size > 0 && x_ < width_ &&
        y_ < height_) {
        ++buffers_;
        const std::size_t stride =
            data.chunk->stride > 0 ? std::size_t(data.chunk->stride) : std::size_t(width_) * 4;
        const std::size_t at = data.chunk->offset + std::size_t(y_) * stride + std::size_t(x_) * 4;
        if (at + 4 <= data.maxsize) {
            const auto* p = static_cast<const std::uint8_t*>(data.data) + at;
            const std::uint32_t rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            std::lock_guard lock(mutex_);
            if (waiting_ && !seen_ && near(rgb, wanted_)) {
                seen_ = true;
                seenAt_ = now;
                const auto* header = static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(
                    newest->buffer, SPA_META_Header, sizeof(spa_meta_header)));
                stampedAt_.reset();
                if (header != nullptr && header->pts > 0) {
                    stampedAt_ = Clock::time_point(std::chrono::nanoseconds(header->pts));
                }
            }
        }
    }
    pw_stream_queue_buffer(stream_, newest);
}

void PipeWireFloor::expect(std::uint32_t rgb) {
    std::lock_guard lock(mutex_);
    wanted_ = rgb & 0xffffffu;
    waiting_ = true;
    seen_ = false;
}

bool PipeWireFloor::arrived(Clock::time_point& when, std::optional<Clock::time_point>& stamped) {
    std::lock_guard lock(mutex_);
    if (seen_) {
        when = seenAt_;
        stamped = stampedAt_;
    }
    return seen_;
}

std::string PipeWireFloor::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace deskling::bench
