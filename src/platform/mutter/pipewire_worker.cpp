#include "platform/mutter/pipewire_worker.h"

#include "platform/frames/changed_areas.h"
#include "platform/translatable.h"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

namespace deskling::platform::mutter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargestSide = 16384;
// Damage Mutter reports in more pieces than this is taken as one area around them.
constexpr std::size_t kMaxRegions = 16;
// The scaler reads a little past the last row of its source.
constexpr std::size_t kSlack = 4096;
// A busy pool is asked again this soon when no minimum interval says otherwise.
constexpr auto kBusyRetry = std::chrono::milliseconds(5);
constexpr double kLongestTick = 60;

// The cursor's picture in the metadata is no larger than this a side.
constexpr int kLargestCursor = 256;

void ensurePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

PipeWireWorker* workerOf(void* data) { return static_cast<PipeWireWorker*>(data); }

void streamStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    workerOf(data)->onStateChanged(int(state), error);
}
void streamParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    workerOf(data)->onParamChanged(id, param);
}
void streamProcess(void* data) { workerOf(data)->onProcess(); }
void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
    workerOf(data)->onCoreError(id, result, message);
}
void wakeUp(void*, std::uint64_t) {}  // run() looks at the stop flag after every turn
void timerFired(void* data, std::uint64_t) { workerOf(data)->onTimer(); }

void addRegion(std::vector<frames::PixelRect>& regions, const frames::PixelRect& region) {
    if (region.empty()) return;
    if (regions.size() < kMaxRegions) {
        regions.push_back(region);
        return;
    }
    frames::PixelRect all = region;
    for (const frames::PixelRect& r : regions) all = frames::unite(all, r);
    regions = {all};
}

// What the format offers the desktop: raw BGRx or BGRA at any size, no DMA-BUF modifiers, so
// buffers are memory this process can map. Capped, the highest frame rate is the stream's own
// (at least one a second, the least Mutter and KWin offer): a range that only defaults to it
// lets Mutter pick its own 60, and record (a whole repaint of the screen, in software on
// machines without a GPU) four times as many frames as a 15 fps stream sends; a change that
// comes too soon Mutter records once the interval has passed. Uncapped, for a desktop that
// offers one fixed rate above it, up to 1000.
const spa_pod* formatParam(spa_pod_builder& b, const FrameInterval& interval, bool capped) {
    spa_rectangle defaultSize{1920, 1080};
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{kLargestSide, kLargestSide};
    spa_fraction variable{0, 1};
    spa_fraction defaultRate{60, 1};
    spa_fraction lowestRate{0, 1};
    spa_fraction highestRate{1000, 1};
    if (interval.value > 0 && interval.timescale > 0 &&
        interval.value <= std::int64_t(interval.timescale) * 3600 &&
        double(interval.timescale) / double(interval.value) <= 1000) {
        defaultRate = {std::uint32_t(interval.timescale), std::uint32_t(interval.value)};
        if (capped && defaultRate.num < defaultRate.denom) defaultRate = {1, 1};
        if (capped) highestRate = defaultRate;
    }
    spa_pod_frame frame;
    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(
        &b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &lowestRate, &highestRate), 0);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
}

// Mutter's session as the node a worker reads.
class SessionNode final : public CastNode {
public:
    explicit SessionNode(std::shared_ptr<RemoteSession> session) : session_(std::move(session)) {}
    std::uint32_t nodeID() const override { return session_->nodeID(); }
    int addListener(std::function<void(const std::string&)> listener) override {
        return session_->addListener(std::move(listener));
    }
    void removeListener(int id) override { session_->removeListener(id); }

private:
    std::shared_ptr<RemoteSession> session_;
};

// One pixel of a cursor bitmap as premultiplied ARGB.
std::uint32_t cursorPixel(const std::uint8_t* p, std::uint32_t format) {
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    switch (format) {
        case SPA_VIDEO_FORMAT_RGBA:
            r = p[0];
            g = p[1];
            b = p[2];
            a = p[3];
            break;
        case SPA_VIDEO_FORMAT_BGRA:
            b = p[0];
            g = p[1];
            r = p[2];
            a = p[3];
            break;
        case SPA_VIDEO_FORMAT_ARGB:
            a = p[0];
            r = p[1];
            g = p[2];
            b = p[3];
            break;
        case SPA_VIDEO_FORMAT_ABGR:
            a = p[0];
            b = p[1];
            g = p[2];
            r = p[3];
            break;
        default:
            return 0;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

// What the session's listener, on the bus thread, hands the loop: it never holds the worker
// itself, which may be gone by the time the session ends.
struct PipeWireWorker::SessionEnd {
    std::mutex mutex;
    std::string reason;
    pw_loop* loop = nullptr;  // cleared before the loop goes
    spa_source* wake = nullptr;
};

struct PipeWireWorker::Listeners {
    pw_stream_events streamEvents{};
    pw_core_events coreEvents{};
    spa_hook stream{};
    spa_hook core{};
};

std::shared_ptr<PipeWireWorker> PipeWireWorker::open(std::shared_ptr<MutterDesktop> desktop,
                                                     std::shared_ptr<RemoteSession> session,
                                                     const StreamConfiguration& configuration,
                                                     std::vector<frames::RegisteredOutput> outputs,
                                                     std::weak_ptr<StreamDelegate> delegate,
                                                     std::string& error) {
    PipeWireCast cast;
    cast.pipewireRemote = desktop->address().pipewireRemote;
    cast.owner = std::move(desktop);
    cast.node = std::make_shared<SessionNode>(std::move(session));
    cast.desktop = "GNOME";
    return open(std::move(cast), configuration, std::move(outputs), std::move(delegate), error);
}

std::shared_ptr<PipeWireWorker> PipeWireWorker::open(PipeWireCast cast,
                                                     const StreamConfiguration& configuration,
                                                     std::vector<frames::RegisteredOutput> outputs,
                                                     std::weak_ptr<StreamDelegate> delegate,
                                                     std::string& error) {
    ensurePipeWire();
    std::shared_ptr<PipeWireWorker> worker(new PipeWireWorker());
    worker->owner_ = std::move(cast.owner);
    worker->node_ = std::move(cast.node);
    worker->desktopName_ = std::move(cast.desktop);
    worker->cursorMetadata_ = cast.cursorMetadata;
    worker->configuration_ = configuration;
    worker->outputs_ = std::move(outputs);
    worker->delegate_ = std::move(delegate);
    // Bounded, so that no configured interval overflows the clock's arithmetic.
    worker->tick_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        std::clamp(configuration.minimumFrameInterval.seconds(), 0.0, kLongestTick)));
    worker->listeners_ = std::make_unique<Listeners>();

    worker->loop_ = pw_loop_new(nullptr);
    if (worker->loop_ == nullptr) {
        error =
            QT_TRANSLATE_NOOP("Deskling", "The screen stream could not set up its PipeWire loop.");
        return nullptr;
    }
    worker->context_ = pw_context_new(worker->loop_, nullptr, 0);
    if (worker->context_ == nullptr) {
        error = QT_TRANSLATE_NOOP("Deskling", "The screen stream could not set up PipeWire.");
        return nullptr;
    }
    if (cast.pipewireFd >= 0) {
        // PipeWire takes the descriptor over and closes it with the core.
        const int fd = ::fcntl(cast.pipewireFd, F_DUPFD_CLOEXEC, 3);
        worker->core_ = fd < 0 ? nullptr : pw_context_connect_fd(worker->context_, fd, nullptr, 0);
        if (fd >= 0 && worker->core_ == nullptr) ::close(fd);
    } else {
        pw_properties* remote = nullptr;
        if (!cast.pipewireRemote.empty()) {
            remote = pw_properties_new(PW_KEY_REMOTE_NAME, cast.pipewireRemote.c_str(), nullptr);
        }
        worker->core_ = pw_context_connect(worker->context_, remote, 0);
    }
    if (worker->core_ == nullptr) {
        error = "PipeWire, which carries " + worker->desktopName_ +
                "'s screen, could not be reached: " + std::strerror(errno) + ".";
        return nullptr;
    }
    Listeners& l = *worker->listeners_;
    l.coreEvents.version = PW_VERSION_CORE_EVENTS;
    l.coreEvents.error = coreError;
    pw_core_add_listener(worker->core_, &l.core, &l.coreEvents, worker.get());

    worker->stream_ =
        pw_stream_new(worker->core_, "deskling-host",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (worker->stream_ == nullptr) {
        error = QT_TRANSLATE_NOOP("Deskling", "The screen stream could not be made in PipeWire.");
        return nullptr;
    }
    l.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    l.streamEvents.state_changed = streamStateChanged;
    l.streamEvents.param_changed = streamParamChanged;
    l.streamEvents.process = streamProcess;
    pw_stream_add_listener(worker->stream_, &l.stream, &l.streamEvents, worker.get());

    worker->wake_ = pw_loop_add_event(worker->loop_, wakeUp, worker.get());
    worker->timer_ = pw_loop_add_timer(worker->loop_, timerFired, worker.get());
    if (worker->wake_ == nullptr || worker->timer_ == nullptr) {
        error =
            QT_TRANSLATE_NOOP("Deskling", "The screen stream could not set up its PipeWire loop.");
        return nullptr;
    }

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // The capped offer first; PipeWire takes the first the desktop can meet.
    const spa_pod* params[] = {formatParam(b, configuration.minimumFrameInterval, true),
                               formatParam(b, configuration.minimumFrameInterval, false)};
    const int connected = pw_stream_connect(
        worker->stream_, PW_DIRECTION_INPUT, worker->node_->nodeID(),
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 2);
    if (connected < 0) {
        error = worker->desktopName_ +
                "'s screen stream could not be opened: " + std::strerror(-connected) + ".";
        return nullptr;
    }

    // The session ending is heard on the bus thread; the loop takes it from there.
    auto end = std::make_shared<SessionEnd>();
    end->loop = worker->loop_;
    end->wake = worker->wake_;
    worker->sessionEnd_ = end;
    worker->sessionListener_ = worker->node_->addListener([end](const std::string& reason) {
        std::lock_guard lock(end->mutex);
        end->reason = reason;
        if (end->loop != nullptr) pw_loop_signal_event(end->loop, end->wake);
    });
    return worker;
}

PipeWireWorker::~PipeWireWorker() {
    if (sessionEnd_) {
        std::lock_guard lock(sessionEnd_->mutex);
        sessionEnd_->loop = nullptr;
    }
    if (node_ && sessionListener_ != 0) node_->removeListener(sessionListener_);
    if (stream_ != nullptr) {
        spa_hook_remove(&listeners_->stream);
        pw_stream_destroy(stream_);
    }
    if (core_ != nullptr) {
        spa_hook_remove(&listeners_->core);
        pw_core_disconnect(core_);
    }
    if (loop_ != nullptr) {
        if (wake_ != nullptr) pw_loop_destroy_source(loop_, wake_);
        if (timer_ != nullptr) pw_loop_destroy_source(loop_, timer_);
    }
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_loop_destroy(loop_);
}

void PipeWireWorker::run() {
    pw_loop_enter(loop_);
    while (!stopping_.load() && !failed_) {
        pw_loop_iterate(loop_, -1);
        std::string ended;
        {
            std::lock_guard lock(sessionEnd_->mutex);
            ended = sessionEnd_->reason;
        }
        if (!ended.empty() && !stopping_.load()) fail(ended);
    }
    pw_loop_leave(loop_);
}

void PipeWireWorker::stop() {
    stopping_ = true;
    pw_loop_signal_event(loop_, wake_);
}

void PipeWireWorker::fail(const std::string& description) {
    if (failed_) return;
    failed_ = true;
    if (stopping_.load()) return;  // asked to stop: nothing went wrong
    if (auto delegate = delegate_.lock()) {
        delegate->didStopWithError(CaptureError{description});
    }
}

void PipeWireWorker::onCoreError(std::uint32_t id, int result, const char* message) {
    if (id == PW_ID_CORE && result == -EPIPE) {
        fail("The connection to PipeWire, which carries " + desktopName_ + "'s screen, was lost.");
    } else if (id == PW_ID_CORE) {
        fail(std::string("PipeWire failed: ") + (message != nullptr ? message : "unknown error") +
             ".");
    }
}

void PipeWireWorker::onStateChanged(int state, const char* error) {
    switch (pw_stream_state(state)) {
        case PW_STREAM_STATE_ERROR:
            fail(desktopName_ +
                 "'s screen stream failed: " + (error != nullptr ? error : "unknown error") + ".");
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            if (streaming_) fail(desktopName_ + " stopped sending the screen.");
            break;
        case PW_STREAM_STATE_STREAMING:
            streaming_ = true;
            break;
        default:
            break;
    }
}

void PipeWireWorker::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0 ||
        (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA)) {
        fail(desktopName_ + " offered the screen in a pixel format this host cannot read.");
        return;
    }
    const int width = int(info.size.width);
    const int height = int(info.size.height);
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
        fail(desktopName_ + " offered the screen at a size this host cannot read.");
        return;
    }
    if (width != width_ || height != height_) {
        try {
            picture_.assign(std::size_t(width) * std::size_t(height) * 4 + kSlack, 0);
        } catch (const std::bad_alloc&) {
            fail(QT_TRANSLATE_NOOP(
                "Deskling", "There is not enough memory to capture the display at its size."));
            return;
        }
        width_ = width;
        height_ = height;
        if (!composer_) {
            composer_ = std::make_unique<frames::FrameComposer>(configuration_, width, height);
        } else {
            composer_->resize(width, height);
        }
        havePicture_ = false;
        pending_.clear();
    }
    requestBuffers();
}

void PipeWireWorker::requestBuffers() {
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    spa_pod_frame frame;

    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_add(&b, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
                        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
                        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)),
                        0);
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));

    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_add(&b, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                        SPA_POD_Int(int(sizeof(spa_meta_header))), 0);
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));

    const int region = int(sizeof(spa_meta_region));
    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_add(
        &b, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(region * int(kMaxRegions), region, region * int(kMaxRegions)), 0);
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
    std::uint32_t count = 3;

    if (cursorMetadata_) {
        const int smallest = int(sizeof(spa_meta_cursor));
        const int largest = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) +
                            kLargestCursor * kLargestCursor * 4;
        const int preferred = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 64 * 64 * 4;
        spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
        spa_pod_builder_add(&b, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                            SPA_PARAM_META_size,
                            SPA_POD_CHOICE_RANGE_Int(preferred, smallest, largest), 0);
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
    }

    pw_stream_update_params(stream_, params, count);
}

void PipeWireWorker::onProcess() {
    // Only the newest picture matters; what the older ones changed still counts.
    std::vector<pw_buffer*> buffers;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
        buffers.push_back(next);
    }
    std::vector<frames::PixelRect> changed;
    bool everything = false;
    pw_buffer* newest = nullptr;
    for (pw_buffer* b : buffers) {
        spa_buffer* buffer = b->buffer;
        if (cursorMetadata_) readCursor(buffer);
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) {
            wholeNext_ = true;  // what it changed is not known to be in later buffers' damage
            continue;
        }
        if (buffer->n_datas < 1 || buffer->datas[0].data == nullptr ||
            buffer->datas[0].chunk == nullptr || buffer->datas[0].chunk->size == 0 ||
            (buffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            continue;  // no picture in it (a cursor-only update, say)
        }
        newest = b;
        const spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
        if (damage == nullptr || damage->data == nullptr) {
            everything = true;
            continue;
        }
        const auto* regions = static_cast<const spa_meta_region*>(damage->data);
        const std::size_t count = damage->size / sizeof(spa_meta_region);
        for (std::size_t i = 0; i < count && spa_meta_region_is_valid(&regions[i]); ++i) {
            const spa_region& r = regions[i].region;
            const long x0 = std::clamp<long>(r.position.x, 0, width_);
            const long y0 = std::clamp<long>(r.position.y, 0, height_);
            const long x1 = std::clamp<long>(long(r.position.x) + long(r.size.width), 0, width_);
            const long y1 = std::clamp<long>(long(r.position.y) + long(r.size.height), 0, height_);
            if (x0 < x1 && y0 < y1) {
                addRegion(changed, {int(x0), int(y0), int(x1 - x0), int(y1 - y0)});
            }
        }
    }

    if (newest != nullptr && width_ > 0) {
        const spa_data& data = newest->buffer->datas[0];
        const std::size_t rowBytes = std::size_t(width_) * 4;
        const std::size_t offset = data.chunk->offset;
        const std::size_t stride =
            data.chunk->stride > 0 ? std::size_t(data.chunk->stride) : rowBytes;
        // A buffer that does not hold the whole picture it claims is not read.
        const bool fits = stride >= rowBytes && offset <= data.maxsize &&
                          stride * std::size_t(height_ - 1) + rowBytes <= data.maxsize - offset;
        if (fits) {
            const auto* source = static_cast<const std::uint8_t*>(data.data) + offset;
            if (!havePicture_ || wholeNext_) {
                changed = {{0, 0, width_, height_}};
                wholeNext_ = false;
                for (int y = 0; y < height_; ++y) {
                    std::memcpy(picture_.data() + std::size_t(y) * rowBytes,
                                source + std::size_t(y) * stride, rowBytes);
                }
            } else {
                // Mutter's damage, where it sends any, bounds what changed; what differs from
                // the kept picture there is what did (Mutter 43 sends none: the whole picture).
                if (everything) changed = {{0, 0, width_, height_}};
                changed = frames::changedAreas(source, stride, picture_.data(), rowBytes, changed);
            }
            for (const frames::PixelRect& r : changed) {
                addRegion(pending_, r);
            }
            havePicture_ = true;
        } else {
            wholeNext_ = true;
        }
    }
    for (pw_buffer* b : buffers) {
        pw_stream_queue_buffer(stream_, b);
    }
    deliverWhenDue();
}

void PipeWireWorker::readCursor(spa_buffer* buffer) {
    const auto* meta = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (meta == nullptr) return;
    const bool visible = spa_meta_cursor_is_valid(meta);
    if (!visible) {
        cursorChanged_ = cursorChanged_ || cursorVisible_;
        cursorVisible_ = false;
        return;
    }
    frames::CursorImage cursor = cursor_.value_or(frames::CursorImage{});
    // A new picture comes only when the pointer's shape changes; the last one is kept.
    const spa_meta* whole = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (meta->bitmap_offset >= sizeof(spa_meta_cursor) &&
        std::size_t(meta->bitmap_offset) + sizeof(spa_meta_bitmap) <= whole->size) {
        const auto* bitmap = SPA_PTROFF(meta, meta->bitmap_offset, const spa_meta_bitmap);
        const int width = int(bitmap->size.width);
        const int height = int(bitmap->size.height);
        const std::size_t stride =
            bitmap->stride > 0 ? std::size_t(bitmap->stride) : std::size_t(width) * 4;
        const std::size_t start = std::size_t(meta->bitmap_offset) + bitmap->offset;
        if (width > 0 && height > 0 && width <= kLargestCursor && height <= kLargestCursor &&
            stride >= std::size_t(width) * 4 && bitmap->offset >= sizeof(spa_meta_bitmap) &&
            start + stride * std::size_t(height - 1) + std::size_t(width) * 4 <= whole->size) {
            const auto* pixels = SPA_PTROFF(meta, start, const std::uint8_t);
            cursor.width = width;
            cursor.height = height;
            cursor.argb.resize(std::size_t(width) * std::size_t(height));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    cursor.argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = cursorPixel(
                        pixels + std::size_t(y) * stride + std::size_t(x) * 4, bitmap->format);
                }
            }
            ++cursor.serial;
        }
    }
    // The position is the hot spot's, in the stream's pixels.
    cursor.x = meta->position.x - meta->hotspot.x;
    cursor.y = meta->position.y - meta->hotspot.y;
    if (!cursor_ || !cursorVisible_ || cursor.x != cursor_->x || cursor.y != cursor_->y ||
        cursor.serial != cursor_->serial) {
        cursorChanged_ = true;
    }
    cursor_ = std::move(cursor);
    cursorVisible_ = true;
}

void PipeWireWorker::deliverWhenDue() {
    if (!havePicture_ || (pending_.empty() && !cursorChanged_) || !composer_ || failed_) return;
    const Clock::time_point now = Clock::now();
    if (now < nextFrameAllowed_) {
        armTimer(nextFrameAllowed_ - now);
        return;
    }
    if (!composer_->acquire()) {
        // Every buffer is in flight: this frame waits for one to come back.
        armTimer(std::max<Clock::duration>(tick_, kBusyRetry));
        return;
    }
    std::optional<frames::CursorImage> cursor;
    if (cursorMetadata_ && cursorVisible_ && configuration_.showsCursor && cursor_ &&
        !cursor_->argb.empty()) {
        cursor = cursor_;
    }
    frames::deliverScreenSample(
        outputs_, composer_->compose(picture_.data(), std::size_t(width_) * 4, pending_, cursor));
    pending_.clear();
    cursorChanged_ = false;
    // The first change after a quiet spell goes out at once; later ones keep the interval.
    nextFrameAllowed_ = now + tick_;
}

void PipeWireWorker::armTimer(Clock::duration delay) {
    const auto nanoseconds =
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
    timespec value{};
    value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    value.tv_nsec = long(nanoseconds % 1'000'000'000);
    pw_loop_update_timer(loop_, timer_, &value, nullptr, false);
}

void PipeWireWorker::onTimer() { deliverWhenDue(); }

}  // namespace deskling::platform::mutter
