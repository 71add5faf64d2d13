#include "platform/wlroots/screencopy_worker.h"

#include "platform/frames/changed_areas.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::wlroots {

namespace {

const char* const kConnectionLost =
    QT_TRANSLATE_NOOP("Deskling", "The connection to the Wayland compositor was lost.");
const char* const kDisplayGone =
    QT_TRANSLATE_NOOP("Deskling", "The display is no longer available.");

// Copies that fail in a row before the stream gives up; each retry waits a little longer.
constexpr int kMaxFailures = 5;
constexpr auto kRetryStep = std::chrono::milliseconds(100);
// With no minimum interval, a frame waiting for a free buffer is tried again this often.
constexpr double kShortestTick = 1.0 / 240;
// Sizes beyond this are not believed: a bogus buffer event must not size an allocation.
constexpr int kMaxDimension = 16384;
// More damage boxes than this in one copy are taken as one box around them all.
constexpr std::size_t kMaxDamageBoxes = 64;
// Rows are at most this much longer than their pixels (alignment); more is not believed.
constexpr int kMaxRowPadding = 4096;
// The scaler reads a few bytes past the last row of its source.
constexpr std::size_t kReadSlack = 64;

// Where the pixel (x, y) of the upright width x height picture lies in an output buffer
// drawn with wl_output transform `transform`: the buffer holds the picture mirrored
// (transforms 4 to 7) and then turned counter-clockwise by a quarter per step.
std::pair<int, int> bufferPixel(int transform, int x, int y, int width, int height) {
    if (transform >= 4) {
        x = width - 1 - x;
    }
    switch (transform & 3) {
        case 1:
            return {y, width - 1 - x};
        case 2:
            return {width - 1 - x, height - 1 - y};
        case 3:
            return {height - 1 - y, x};
        default:
            return {x, y};
    }
}

bool readableFormat(std::uint32_t format) {
    // Little-endian words 0xAARRGGBB / 0xXXRRGGBB: bytes blue, green, red, alpha, as frames are.
    return format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888;
}

}  // namespace

struct ScreencopyWorker::Listeners {
    static ScreencopyWorker& of(void* data) { return *static_cast<ScreencopyWorker*>(data); }

    static void buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format,
                       std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
        ScreencopyWorker& w = of(data);
        if (readableFormat(format)) {
            w.offeredFormat_ = format;
            w.offeredWidth_ = int(std::min<std::uint32_t>(width, kMaxDimension + 1));
            w.offeredHeight_ = int(std::min<std::uint32_t>(height, kMaxDimension + 1));
            w.offeredStride_ = int(std::min<std::uint32_t>(stride, 4u * (kMaxDimension + 1) + 1));
        } else {
            w.otherFormat_ = format;
        }
        if (w.session_->screencopyVersion() < 3) {
            w.startCopy();  // no buffer_done before version 3: the one buffer event is all
        }
    }
    static void flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
        of(data).yInvert_ = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    }
    static void ready(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t, std::uint32_t,
                      std::uint32_t) {
        ScreencopyWorker& w = of(data);
        if (w.state_ != State::copying) {
            failed(data, frame);  // ready for a copy never asked for: nothing was copied
            return;
        }
        w.dropFrame();
        w.failures_ = 0;
        w.state_ = State::captured;
    }
    static void failed(void* data, zwlr_screencopy_frame_v1*) {
        ScreencopyWorker& w = of(data);
        w.dropFrame();
        w.state_ = State::idle;
        if (++w.failures_ >= kMaxFailures) {
            w.fatal_ = QT_TRANSLATE_NOOP("Deskling", "The compositor could not copy the display.");
        }
        // The output may be on its way out (its removal comes next) or busy changing mode.
        w.retryAt_ = Clock::now() + kRetryStep * w.failures_;
    }
    static void damage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height) {
        ScreencopyWorker& w = of(data);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + width, w.bufferWidth_);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + height, w.bufferHeight_);
        if (std::int64_t(x) >= x1 || std::int64_t(y) >= y1) {
            return;
        }
        if (w.damage_.size() >= kMaxDamageBoxes) {
            w.wholeDamage_ = true;
            return;
        }
        w.damage_.push_back({int(x), int(y), int(x1 - x), int(y1 - y)});
    }
    static void linuxDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                            std::uint32_t) {}
    static void bufferDone(void* data, zwlr_screencopy_frame_v1*) { of(data).startCopy(); }

    static constexpr zwlr_screencopy_frame_v1_listener frameListener{
        buffer, flags, ready, failed, damage, linuxDmabuf, bufferDone};
};

std::shared_ptr<ScreencopyWorker> ScreencopyWorker::open(
    const std::string& displayName, const ContentFilter& filter,
    const StreamConfiguration& configuration, std::vector<frames::RegisteredOutput> outputs,
    std::weak_ptr<StreamDelegate> delegate, std::string& error) {
    std::shared_ptr<ScreencopyWorker> worker(new ScreencopyWorker());
    if (!worker->takeOn(configuration, std::move(outputs), std::move(delegate), error)) {
        return nullptr;
    }
    worker->session_ = WaylandSession::open(displayName, error);
    if (!worker->session_) {
        return nullptr;
    }
    error = worker->session_->missingForCapture();
    if (!error.empty()) {
        return nullptr;
    }
    const WaylandOutput* output = worker->session_->findOutput(filter.display.displayID);
    if (output == nullptr || output->pixelWidth() <= 0 || output->pixelHeight() <= 0) {
        error = QT_TRANSLATE_NOOP("Deskling", "The display to capture is not available.");
        return nullptr;
    }
    worker->outputName_ = output->globalName;
    worker->session_->onOutputRemoved = [w = worker.get()](std::uint32_t name) {
        if (name == w->outputName_) {
            w->outputGone_ = true;
        }
    };
    worker->composer_ = std::make_unique<frames::FrameComposer>(configuration, output->pixelWidth(),
                                                                output->pixelHeight());
    return worker;
}

ScreencopyWorker::~ScreencopyWorker() {
    dropFrame();
    releaseBuffer();
    if (session_) {
        session_->onOutputRemoved = nullptr;
    }
}

void ScreencopyWorker::dropFrame() {
    if (frame_ != nullptr) {
        zwlr_screencopy_frame_v1_destroy(frame_);
        frame_ = nullptr;
    }
}

void ScreencopyWorker::releaseBuffer() {
    if (buffer_ != nullptr) {
        wl_buffer_destroy(buffer_);
        buffer_ = nullptr;
    }
    if (pixels_ != nullptr) {
        munmap(pixels_, mappedSize_);
        pixels_ = nullptr;
    }
    mappedSize_ = 0;
    bufferWidth_ = bufferHeight_ = bufferStride_ = 0;
}

void ScreencopyWorker::requestFrame() {
    const WaylandOutput* output = session_->findOutput(outputName_);
    if (output == nullptr) {
        outputGone_ = true;
        return;
    }
    offeredFormat_.reset();
    otherFormat_.reset();
    frame_ = zwlr_screencopy_manager_v1_capture_output(
        session_->screencopy(), configuration_.showsCursor ? 1 : 0, output->output);
    zwlr_screencopy_frame_v1_add_listener(frame_, &Listeners::frameListener, this);
    state_ = State::describing;
}

void ScreencopyWorker::startCopy() {
    if (state_ != State::describing || frame_ == nullptr) {
        return;
    }
    if (!offeredFormat_) {
        char text[160];
        if (otherFormat_) {
            std::snprintf(text, sizeof text,
                          "The compositor offers the display only in pixel format 0x%08x, "
                          "which screen sharing cannot read.",
                          unsigned(*otherFormat_));
        } else {
            std::snprintf(
                text, sizeof text,
                QT_TRANSLATE_NOOP("Deskling",
                                  "The compositor offers no shared-memory copy of the display."));
        }
        fatal_ = text;
        return;
    }
    const int width = offeredWidth_, height = offeredHeight_, stride = offeredStride_;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        stride < width * 4 || stride > width * 4 + kMaxRowPadding) {
        fatal_ = QT_TRANSLATE_NOOP(
            "Deskling", "The compositor described the display's picture with an impossible size.");
        return;
    }
    // The copy is the output's own buffer; frames show it the way the user sees it.
    const WaylandOutput* output = session_->findOutput(outputName_);
    transform_ = output != nullptr ? output->transform : 0;
    const bool turned = (transform_ & 1) != 0;
    const int uprightWidth = turned ? height : width;
    const int uprightHeight = turned ? width : height;
    if (uprightWidth != composer_->displayWidth() || uprightHeight != composer_->displayHeight()) {
        composer_->resize(uprightWidth, uprightHeight);  // frames keep their size, fitted in
        haveFrame_ = false;
    }
    if (!ensureBuffer(width, height, stride, *offeredFormat_)) {
        fatal_ =
            QT_TRANSLATE_NOOP("Deskling", "There is not enough memory to capture the display.");
        return;
    }
    damage_.clear();
    wholeDamage_ = false;
    yInvert_ = false;
    // The first copy takes the picture as it is; later ones wait for a change and say where.
    if (haveFrame_ && session_->screencopyVersion() >= 2) {
        zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_);
    } else {
        zwlr_screencopy_frame_v1_copy(frame_, buffer_);
    }
    state_ = State::copying;
}

bool ScreencopyWorker::ensureBuffer(int width, int height, int stride, std::uint32_t format) {
    if (buffer_ != nullptr && width == bufferWidth_ && height == bufferHeight_ &&
        stride == bufferStride_ && format == bufferFormat_) {
        return true;
    }
    releaseBuffer();
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    const std::size_t size = bytes + kReadSlack;
    const int fd = memfd_create("deskling-screencopy", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return false;
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(session_->shm(), fd, std::int32_t(size));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    pixels_ = static_cast<std::uint8_t*>(mapped);
    mappedSize_ = size;
    bufferWidth_ = width;
    bufferHeight_ = height;
    bufferStride_ = stride;
    bufferFormat_ = format;
    return true;
}

void ScreencopyWorker::settleCapture() {
    const std::size_t stride = std::size_t(bufferStride_);
    const bool turned = (transform_ & 1) != 0;
    const int width = turned ? bufferHeight_ : bufferWidth_;  // upright
    const int height = turned ? bufferWidth_ : bufferHeight_;
    source_ = pixels_;
    sourceStride_ = stride;
    if (transform_ != 0) {
        // A turned or mirrored output: each upright pixel fetched from where the buffer has it.
        sourceStride_ = std::size_t(width) * 4;
        upright_.resize(sourceStride_ * std::size_t(height) + kReadSlack);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = upright_.data() + sourceStride_ * std::size_t(y);
            for (int x = 0; x < width; ++x) {
                auto [bx, by] = bufferPixel(transform_, x, y, width, height);
                if (yInvert_) {
                    by = bufferHeight_ - 1 - by;
                }
                std::memcpy(row + std::size_t(x) * 4,
                            pixels_ + stride * std::size_t(by) + std::size_t(bx) * 4, 4);
            }
        }
        source_ = upright_.data();
    } else if (yInvert_) {
        // Bottom row first: turn it over into a kept copy (the buffer is rewritten by the
        // next copy anyway).
        upright_.resize(stride * std::size_t(height) + kReadSlack);
        for (int row = 0; row < height; ++row) {
            std::memcpy(upright_.data() + stride * std::size_t(row),
                        pixels_ + stride * std::size_t(height - 1 - row), stride);
        }
        source_ = upright_.data();
    }
    const std::size_t bytes = sourceStride_ * std::size_t(height);
    const frames::PixelRect whole{0, 0, width, height};
    if (!haveFrame_ || previous_.size() != bytes) {
        previous_.assign(source_, source_ + bytes);
        changed_ = {whole};
    } else {
        std::vector<frames::PixelRect> boxes;
        // Damage is in buffer pixels; a turned picture is compared whole.
        if (wholeDamage_ || damage_.empty() || transform_ != 0) {
            boxes.push_back(whole);
        } else {
            for (frames::PixelRect box : damage_) {
                if (yInvert_) {
                    box.y = height - box.y - box.height;
                }
                boxes.push_back(box);
            }
        }
        changed_ =
            frames::changedAreas(source_, sourceStride_, previous_.data(), sourceStride_, boxes);
    }
    settled_ = true;
}

bool ScreencopyWorker::deliver() {
    if (!composer_->acquire()) {
        return false;
    }
    frames::deliverScreenSample(outputs_,
                                composer_->compose(source_, sourceStride_, changed_, std::nullopt));
    haveFrame_ = true;
    return true;
}

void ScreencopyWorker::run() {
    const double intervalSeconds = configuration_.minimumFrameInterval.seconds();
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(intervalSeconds, 0.0)));
    const auto busyTick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(intervalSeconds, kShortestTick)));
    nextFrameAllowed_ = Clock::now();
    Clock::time_point busyRetry{};

    for (;;) {
        if (stopRequested()) {
            return;
        }
        // Sends what was asked for and takes in what the compositor said.
        if (!session_->dispatchPending()) {
            fail(kConnectionLost);
            return;
        }
        if (outputGone_) {
            fail(kDisplayGone);
            return;
        }
        if (!fatal_.empty()) {
            fail(fatal_);
            return;
        }
        Clock::time_point now = Clock::now();
        if (state_ == State::captured && !settled_) {
            settleCapture();
            if (changed_.empty()) {
                state_ = State::idle;  // drawn again, but nothing differs: nothing to send
                settled_ = false;
            }
        }
        // A change after a quiet spell goes out at once; only a burst is held to the interval.
        if (state_ == State::captured && now >= nextFrameAllowed_ && now >= busyRetry) {
            if (deliver()) {
                nextFrameAllowed_ = now + interval;
                state_ = State::idle;
                settled_ = false;
            } else {
                busyRetry = now + busyTick;  // every frame buffer is still in flight
            }
        }
        if (state_ == State::idle && now >= retryAt_) {
            requestFrame();
            continue;  // sent at the top of the loop
        }
        Clock::time_point wakeAt = now + std::chrono::seconds(1);
        if (state_ == State::captured) {
            wakeAt = std::min(wakeAt, std::max(nextFrameAllowed_, busyRetry));
        } else if (state_ == State::idle) {
            wakeAt = std::min(wakeAt, retryAt_);
        }
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
        pollfd fds[2] = {{wl_display_get_fd(session_->display()), POLLIN, 0},
                         {wakeFd(), POLLIN, 0}};
        ::poll(fds, 2, int(std::clamp<long long>(wait, 0, 1000)));
    }
}

}  // namespace deskling::platform::wlroots
