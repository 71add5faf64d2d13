#include "platform/x11/stream_worker.h"

#include "platform/frames/healing_band.h"
#include "platform/x11/screen_grabber.h"
#include "platform/x11/stream_schedule.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/translatable.h"

namespace deskling::platform::x11 {

namespace {

using Clock = StreamSchedule::Clock;

constexpr auto kMonitorCheckInterval = std::chrono::seconds(1);
// With no minimum interval the cursor is still polled, at most this often.
constexpr double kShortestTick = 1.0 / 240;
// How long a cursor query may still show the pointer where it was before one of our own
// moves: the server may not have made the move yet.
constexpr auto kPlacementTrust = std::chrono::milliseconds(50);
// A frame that only moves the cursor after this long without frames goes out without reading
// the healing band: the first movement after a pause is what a user waits for. The band is
// read with the frames that follow.
constexpr auto kCursorOnlyAfter = std::chrono::milliseconds(100);

const char* const kConnectionLost =
    QT_TRANSLATE_NOOP("Deskling", "The connection to the X server was lost.");
const char* const kDisplayGone =
    QT_TRANSLATE_NOOP("Deskling", "The display is no longer available.");

bool intersects(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

}  // namespace

StreamWorker::StreamWorker() = default;

StreamWorker::~StreamWorker() {
    if (newsFd_ >= 0) {
        news_->forget(newsFd_);
        ::close(newsFd_);
    }
    grabber_.reset();
    if (connection_ && !connection_->broken()) {
        if (damage_ != 0) {
            xcb_damage_destroy(connection_->get(), damage_);
        }
        if (region_ != 0) {
            xcb_xfixes_destroy_region(connection_->get(), region_);
        }
        xcb_flush(connection_->get());
    }
}

std::shared_ptr<StreamWorker> StreamWorker::open(const Options& options,
                                                 const ContentFilter& filter,
                                                 const StreamConfiguration& configuration,
                                                 std::vector<RegisteredOutput> outputs,
                                                 std::weak_ptr<StreamDelegate> delegate,
                                                 std::string& error) {
    std::shared_ptr<StreamWorker> worker(new StreamWorker());
    if (!worker->takeOn(configuration, std::move(outputs), std::move(delegate), error)) {
        return nullptr;
    }

    worker->connection_ = XcbConnection::open(options.displayName, error);
    if (!worker->connection_) {
        return nullptr;
    }
    XcbConnection& c = *worker->connection_;
    error = prepareMonitorQueries(c);
    if (!error.empty()) {
        return nullptr;
    }
    auto monitors = queryMonitors(c);
    auto monitor = monitors ? findMonitor(*monitors, filter.display.displayID) : std::nullopt;
    if (!monitor) {
        error = QT_TRANSLATE_NOOP("Deskling", "The display to capture is not available.");
        return nullptr;
    }
    worker->monitor_ = *monitor;

    if (!c.hasExtension(&xcb_damage_id) || !c.hasExtension(&xcb_xfixes_id)) {
        error = QT_TRANSLATE_NOOP(
            "Deskling", "The X server lacks DAMAGE or XFIXES, which screen sharing needs.");
        return nullptr;
    }
    // Both extensions refuse requests until their version has been asked.
    XcbReply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c.get(), xcb_xfixes_query_version(c.get(), 5, 0), nullptr));
    XcbReply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c.get(), xcb_damage_query_version(c.get(), 1, 1), nullptr));
    if (!xfixes || xfixes->major_version < 2 || !damage) {
        error = QT_TRANSLATE_NOOP("Deskling",
                                  "The X server's DAMAGE or XFIXES is too old for screen sharing.");
        return nullptr;
    }
    if (configuration.showsCursor) {
        worker->cursorWatch_.emplace(c);
        if (options.pointerNews) {
            worker->newsFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (worker->newsFd_ >= 0) {
                worker->news_ = options.pointerNews;
                worker->news_->listen(worker->newsFd_);
                const auto latest = worker->news_->latest();
                worker->newsTaken_ = latest ? latest->number : 0;
            }
        }
    }
    worker->damageEvent_ = c.firstEvent(&xcb_damage_id) + XCB_DAMAGE_NOTIFY;
    worker->randrEvent_ = c.firstEvent(&xcb_randr_id);

    worker->region_ = xcb_generate_id(c.get());
    xcb_xfixes_create_region(c.get(), worker->region_, 0, nullptr);
    worker->damage_ = xcb_generate_id(c.get());
    XcbReply<xcb_generic_error_t> failure(
        xcb_request_check(c.get(), xcb_damage_create_checked(c.get(), worker->damage_, c.root(),
                                                             XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (failure) {
        worker->damage_ = 0;
        error = QT_TRANSLATE_NOOP("Deskling", "The X server refused to report screen changes.");
        return nullptr;
    }
    xcb_randr_select_input(c.get(), c.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);

    worker->grabber_ =
        ScreenGrabber::create(c, monitor->width, monitor->height, options.useSharedMemory, error,
                              frames::healingBandRows(monitor->height));
    if (!worker->grabber_) {
        return nullptr;
    }
    worker->composer_ =
        std::make_unique<frames::FrameComposer>(configuration, monitor->width, monitor->height);

    xcb_flush(c.get());
    return worker;
}

void StreamWorker::run() {
    xcb_connection_t* c = connection_->get();
    const double tickSeconds =
        std::max(configuration_.minimumFrameInterval.seconds(), kShortestTick);
    const auto tick =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tickSeconds));
    StreamSchedule schedule(tick, kMonitorCheckInterval, Clock::now());
    bool wantFrame = true;  // the first frame shows the display as it is
    // Without pointer events the cursor is looked at every tick; with them only when they say
    // so, and with the monitor check in case the pointer was warped (warps raise no event).
    const bool pollEveryTick =
        configuration_.showsCursor && !(cursorWatch_ && cursorWatch_->eventDriven());

    for (;;) {
        if (stopRequested()) {
            return;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            handleEvent(*event);
            std::free(event);
        }
        if (connection_->broken()) {
            fail(kConnectionLost);
            return;
        }
        if (takePointerNews()) {
            cursorPlaced_ = true;
        }
        const Clock::time_point now = Clock::now();
        const bool changed = damaged_ || cursorMoved_ || cursorPlaced_;
        if (schedule.due(now, changed)) {
            schedule.looked(now);
            std::string error;
            bool lookAtCursor = pollEveryTick || cursorMoved_;
            if (monitorsChanged_ || schedule.monitorCheckDue(now)) {
                lookAtCursor = true;
                monitorsChanged_ = false;
                schedule.monitorChecked(now);
                if (!checkMonitor(error)) {
                    fail(error);
                    return;
                }
                if (!haveFrame_) {
                    wantFrame = true;  // moved or resized: show it as it is now
                }
            }
            if (damaged_ && takeDamage()) {
                wantFrame = true;
            }
            if (configuration_.showsCursor && lookAtCursor) {
                cursorMoved_ = false;
                if (pollCursor()) {
                    wantFrame = true;
                }
            }
            if (cursorPlaced_) {
                cursorPlaced_ = false;
                wantFrame = true;
            }
            if (wantFrame) {
                // A busy pool drops this frame; the change is picked up at a later tick.
                switch (deliverFrame(error)) {
                    case FrameResult::delivered:
                        wantFrame = false;
                        schedule.frameDelivered(now);
                        break;
                    case FrameResult::busy:
                        break;
                    case FrameResult::failed:
                        fail(error);
                        return;
                }
            }
            continue;  // replies may have queued events: look at them before sleeping
        }
        const Clock::time_point wakeAt = schedule.wakeAt(now, wantFrame || pollEveryTick, changed);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        // A negative descriptor (no news) is passed over by poll.
        pollfd fds[3] = {
            {xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd(), POLLIN, 0}, {newsFd_, POLLIN, 0}};
        ::poll(fds, 3, int(std::clamp<long long>(wait, 0, 1000)));
    }
}

void StreamWorker::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == damageEvent_) {
        damaged_ = true;
    } else if (cursorWatch_ && cursorWatch_->signalsChange(event)) {
        cursorMoved_ = true;
    } else if (randrEvent_ != 0 && (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                    type == randrEvent_ + XCB_RANDR_NOTIFY)) {
        monitorsChanged_ = true;
    }
}

bool StreamWorker::checkMonitor(std::string& error) {
    auto monitors = queryMonitors(*connection_);
    if (!monitors) {
        error = connection_->broken() ? kConnectionLost : kDisplayGone;
        return false;
    }
    auto current = findMonitor(*monitors, monitor_.name);
    if (!current) {
        error = kDisplayGone;
        return false;
    }
    if (current->width != monitor_.width || current->height != monitor_.height) {
        return resize(*current, error);
    }
    if (current->x != monitor_.x || current->y != monitor_.y) {
        monitor_ = *current;
        haveFrame_ = false;  // read it all again from its new place
    }
    return true;
}

bool StreamWorker::resize(const X11Monitor& monitor, std::string& error) {
    if (!grabber_->reserve(monitor.width, monitor.height,
                           frames::healingBandRows(monitor.height))) {
        error = QT_TRANSLATE_NOOP(
            "Deskling", "There is not enough memory to capture the display at its new size.");
        return false;
    }
    monitor_ = monitor;
    composer_->resize(monitor.width, monitor.height);
    haveFrame_ = false;
    pending_ = {};
    healRow_ = 0;
    return true;
}

bool StreamWorker::takeDamage() {
    damaged_ = false;
    xcb_connection_t* c = connection_->get();
    // Subtracting empties the damage, so the next change raises a new event.
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    XcbReply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    if (!reply) {
        haveFrame_ = false;  // unknown extent: read everything
        return true;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    bool touched = false;
    for (int i = 0; i < count; ++i) {
        const int x0 = std::max<int>(rects[i].x, monitor_.x);
        const int y0 = std::max<int>(rects[i].y, monitor_.y);
        const int x1 = std::min<int>(rects[i].x + rects[i].width, monitor_.x + monitor_.width);
        const int y1 = std::min<int>(rects[i].y + rects[i].height, monitor_.y + monitor_.height);
        if (x0 < x1 && y0 < y1) {
            pending_ = unite(pending_, {x0 - monitor_.x, y0 - monitor_.y, x1 - x0, y1 - y0});
            touched = true;
        }
    }
    return touched;
}

bool StreamWorker::pollCursor() {
    xcb_connection_t* c = connection_->get();
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) {
        return false;
    }
    CursorImage next;
    next.x = reply->x - reply->xhot;
    next.y = reply->y - reply->yhot;
    hotX_ = reply->xhot;
    hotY_ = reply->yhot;
    if (placement_) {
        // Still where it was before our move: the server has not made it yet. The motion it
        // raises once it has brings the next look; a move it never makes is undone by the
        // first look after the trust has run out (the monitor check at the latest).
        if (next.x == placement_->fromX && next.y == placement_->fromY &&
            std::chrono::steady_clock::now() - placement_->at < kPlacementTrust) {
            next.x = placement_->x;
            next.y = placement_->y;
        } else {
            placement_.reset();
        }
    }
    next.width = reply->width;
    next.height = reply->height;
    next.serial = reply->cursor_serial;
    const auto on = [&](const CursorImage& image) {
        return intersects(image.x, image.y, image.width, image.height, monitor_.x, monitor_.y,
                          monitor_.width, monitor_.height);
    };
    if (cursor_ && cursor_->x == next.x && cursor_->y == next.y && cursor_->serial == next.serial &&
        cursor_->width == next.width && cursor_->height == next.height) {
        return false;
    }
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    if (length >= next.width * next.height) {
        next.argb.assign(pixels, pixels + std::size_t(next.width) * std::size_t(next.height));
    } else {
        next.width = next.height = 0;
    }
    const bool visibleChange = on(next) || (cursor_ && on(*cursor_));
    cursor_ = std::move(next);
    return visibleChange;
}

bool StreamWorker::takePointerNews() {
    if (newsFd_ < 0) {
        return false;
    }
    std::uint64_t told = 0;
    if (::read(newsFd_, &told, sizeof told) != sizeof told) {
        return false;
    }
    const auto news = news_->latest();
    if (!news || news->number == newsTaken_) {
        return false;
    }
    newsTaken_ = news->number;
    // Without an image yet the server's answer places the cursor.
    if (!cursor_) {
        return false;
    }
    const int x = news->x - hotX_;
    const int y = news->y - hotY_;
    if (x == cursor_->x && y == cursor_->y) {
        return false;
    }
    const auto on = [&](const CursorImage& image) {
        return intersects(image.x, image.y, image.width, image.height, monitor_.x, monitor_.y,
                          monitor_.width, monitor_.height);
    };
    const bool wasOn = on(*cursor_);
    placement_ =
        Placement{x, y, placement_ ? placement_->fromX : cursor_->x,
                  placement_ ? placement_->fromY : cursor_->y, std::chrono::steady_clock::now()};
    cursor_->x = x;
    cursor_->y = y;
    return wasOn || on(*cursor_);
}

std::optional<CursorImage> StreamWorker::cursorOnMonitor() const {
    std::optional<CursorImage> cursor = cursor_;
    if (cursor) {
        cursor->x -= monitor_.x;
        cursor->y -= monitor_.y;
    }
    return cursor;
}

StreamWorker::FrameResult StreamWorker::deliverFrame(std::string& error) {
    if (!composer_->acquire()) {
        return FrameResult::busy;
    }
    // What to read: everything at first, else what changed plus the next band of rows.
    // The band is compared where it is read, and only what differs makes part of the frame.
    const int width = monitor_.width;
    const int height = monitor_.height;
    const PixelRect whole{0, 0, width, height};
    std::vector<PixelRect> regions;
    ScreenGrabber::RowSpan band;
    const auto now = std::chrono::steady_clock::now();
    const bool cursorOnly =
        haveFrame_ && pending_.empty() && now - lastDelivered_ > kCursorOnlyAfter;
    lastDelivered_ = now;
    if (cursorOnly) {
        frames::deliverScreenSample(
            outputs_,
            composer_->compose(grabber_->frame(), std::size_t(width) * 4, {}, cursorOnMonitor()));
        return FrameResult::delivered;
    }
    if (!haveFrame_) {
        regions.push_back(whole);
    } else {
        if (!pending_.empty()) {
            regions.push_back(pending_);
        }
        const int rows = frames::healingBandRows(height);
        healRow_ = healRow_ >= height ? 0 : healRow_;
        band = {healRow_, std::min(rows, height - healRow_)};
        healRow_ += rows;
    }
    ScreenGrabber::Box healed;
    bool read = false;
    if (haveFrame_ && !pending_.empty() && pending_.width < width &&
        grabber_->copiesRectangles(width, height)) {
        // Exactly the change, so that the pixels beside it stay as the frame shows them.
        read = grabber_->grabRectangles(monitor_.x, monitor_.y, width, height,
                                        {{pending_.x, pending_.y, pending_.width, pending_.height}},
                                        band, healed);
    } else {
        // Whole rows land in place in the kept frame, and the frame is made of the same
        // whole rows: a change the server did not report beside one it did then reaches the
        // frame, rather than vanish into the kept picture where the band would find nothing.
        // The frame writer compares what it writes, so the damage stays what changed.
        std::vector<ScreenGrabber::RowSpan> spans;
        for (PixelRect& region : regions) {
            spans.push_back({region.y, region.height});
            region = {0, region.y, width, region.height};
        }
        read = grabber_->grabRowSpans(monitor_.x, monitor_.y, width, height, spans, band, healed);
    }
    if (!read) {
        // The usual cause is a monitor that went away or changed size.
        if (connection_->broken()) {
            error = kConnectionLost;
            return FrameResult::failed;
        }
        const X11Monitor before = monitor_;
        if (!checkMonitor(error)) {
            return FrameResult::failed;
        }
        if (monitor_.x != before.x || monitor_.y != before.y || monitor_.width != before.width ||
            monitor_.height != before.height) {
            return FrameResult::busy;  // read it again where and as it is now
        }
        error = QT_TRANSLATE_NOOP("Deskling", "The display could not be read.");
        return FrameResult::failed;
    }
    if (healed.width > 0) {
        regions.push_back({healed.x, healed.y, healed.width, healed.height});
    }
    haveFrame_ = true;
    pending_ = {};
    auto composed =
        composer_->compose(grabber_->frame(), std::size_t(width) * 4, regions, cursorOnMonitor());
    frames::deliverScreenSample(outputs_, composed);
    return FrameResult::delivered;
}

}  // namespace deskling::platform::x11
