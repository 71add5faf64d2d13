#include "platform/x11/screen_grabber.h"

#include "platform/frames/differing_bytes.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/translatable.h"

namespace deskling::platform::x11 {

namespace {

constexpr std::size_t kSlack = 4096;  // a page past the pixels for the scaler's over-reads

// Whether the root window's pixels are 32-bit words 0x00RRGGBB in LSB-first order.
bool isBgrx(const XcbConnection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t* screen = connection.screen();
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    bool format32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) {
            format32 = f.data->bits_per_pixel == 32;
        }
    }
    if (!format32) {
        return false;
    }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                       v.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<ScreenGrabber> ScreenGrabber::create(XcbConnection& connection, int maxWidth,
                                                     int maxHeight, bool allowSharedMemory,
                                                     std::string& error, int checkRows) {
    if (!isBgrx(connection)) {
        error =
            "The X server's pixel layout is not supported (it needs 24-bit colour in 32-bit "
            "pixels).";
        return nullptr;
    }
    std::unique_ptr<ScreenGrabber> grabber(new ScreenGrabber(connection, allowSharedMemory));
    if (!grabber->reserve(maxWidth, maxHeight, checkRows)) {
        error = QT_TRANSLATE_NOOP("Deskling", "There is not enough memory to capture the display.");
        return nullptr;
    }
    return grabber;
}

ScreenGrabber::ScreenGrabber(XcbConnection& connection, bool allowSharedMemory)
    : connection_(connection), allowSharedMemory_(allowSharedMemory) {}

ScreenGrabber::~ScreenGrabber() { release(); }

bool ScreenGrabber::reserve(int width, int height, int checkRows) {
    const std::size_t capacity =
        std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
    const std::size_t checkCapacity = std::size_t(std::max(width, 0)) *
                                      std::size_t(std::clamp(checkRows, 0, std::max(height, 0))) *
                                      4;
    if (capacity == capacity_ && checkCapacity == checkCapacity_ && (segment_ != 0 || copy_)) {
        return true;
    }
    release();
    capacity_ = capacity;
    checkCapacity_ = checkCapacity;
    if (allowSharedMemory_ && attachSharedMemory()) {
        return true;
    }
    copy_.reset(new (std::nothrow) std::uint8_t[capacity_ + kSlack]);
    if (!copy_) {
        capacity_ = 0;
        checkCapacity_ = 0;
        return false;
    }
    return true;
}

void ScreenGrabber::releasePixmap() {
    if (pixmap_ != 0 && !connection_.broken()) {
        xcb_free_gc(connection_.get(), gc_);
        xcb_free_pixmap(connection_.get(), pixmap_);
    }
    pixmap_ = 0;
    gc_ = 0;
    pixmapWidth_ = 0;
    pixmapHeight_ = 0;
}

void ScreenGrabber::release() {
    releasePixmap();
    if (segment_ != 0 && !connection_.broken()) {
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
    }
    segment_ = 0;
    if (shared_ != nullptr) {
        shmdt(shared_);
        shared_ = nullptr;
    }
    copy_.reset();
    capacity_ = 0;
    checkCapacity_ = 0;
}

bool ScreenGrabber::attachSharedMemory() {
    if (!connection_.hasExtension(&xcb_shm_id)) {
        return false;
    }
    XcbReply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(
        connection_.get(), xcb_shm_query_version(connection_.get()), nullptr));
    if (!version) {
        return false;
    }
    sharedPixmaps_ =
        version->shared_pixmaps != 0 && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    shmId_ = shmget(IPC_PRIVATE, capacity_ + checkCapacity_ + kSlack, IPC_CREAT | 0600);
    if (shmId_ < 0) {
        return false;
    }
    void* address = shmat(shmId_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId_, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t segment = xcb_generate_id(connection_.get());
    XcbReply<xcb_generic_error_t> failure(xcb_request_check(
        connection_.get(), xcb_shm_attach_checked(connection_.get(), segment, shmId_, 0)));
    // Marked for removal at once: the kernel frees it when both sides detach,
    // even if this process dies.
    shmctl(shmId_, IPC_RMID, nullptr);
    if (failure) {
        shmdt(address);
        return false;
    }
    shared_ = static_cast<std::uint8_t*>(address);
    segment_ = segment;
    return true;
}

std::uint8_t* ScreenGrabber::grab(int x, int y, int width, int height) {
    return grabRows(x, y, width, height, 0, height);
}

std::uint8_t* ScreenGrabber::grabRows(int x, int y, int width, int height, int firstRow,
                                      int rowCount) {
    const std::size_t bytesPerRow = std::size_t(width) * 4;
    if (width <= 0 || height <= 0 || bytesPerRow * std::size_t(height) > capacity_ ||
        firstRow < 0 || rowCount <= 0 || firstRow + rowCount > height) {
        return nullptr;
    }
    const std::size_t offset = std::size_t(firstRow) * bytesPerRow;
    const std::size_t bytes = std::size_t(rowCount) * bytesPerRow;
    xcb_connection_t* c = connection_.get();
    if (segment_ != 0) {
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, connection_.root(), std::int16_t(x), std::int16_t(y + firstRow),
                              std::uint16_t(width), std::uint16_t(rowCount), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, std::uint32_t(offset)),
            nullptr));
        return reply ? shared_ : nullptr;
    }
    XcbReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(),
                                          std::int16_t(x), std::int16_t(y + firstRow),
                                          std::uint16_t(width), std::uint16_t(rowCount), ~0u),
                            nullptr));
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < bytes) {
        return nullptr;
    }
    std::memcpy(copy_.get() + offset, xcb_get_image_data(reply.get()), bytes);
    return copy_.get();
}

bool ScreenGrabber::grabRowSpans(int x, int y, int width, int height,
                                 const std::vector<RowSpan>& spans) {
    const std::size_t bytesPerRow = std::size_t(width) * 4;
    for (const RowSpan& span : spans) {
        if (width <= 0 || height <= 0 || bytesPerRow * std::size_t(height) > capacity_ ||
            span.first < 0 || span.count <= 0 || span.first + span.count > height) {
            return false;
        }
    }
    if (segment_ == 0) {
        for (const RowSpan& span : spans) {
            if (grabRows(x, y, width, height, span.first, span.count) == nullptr) return false;
        }
        return true;
    }
    xcb_connection_t* c = connection_.get();
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(spans.size());
    for (const RowSpan& span : spans) {
        cookies.push_back(xcb_shm_get_image(
            c, connection_.root(), std::int16_t(x), std::int16_t(y + span.first),
            std::uint16_t(width), std::uint16_t(span.count), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            segment_, std::uint32_t(std::size_t(span.first) * bytesPerRow)));
    }
    bool read = true;
    for (const auto& cookie : cookies) {  // every reply is collected, even after a failure
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
        read = read && reply != nullptr;
    }
    return read;
}

bool ScreenGrabber::grabRowSpans(int x, int y, int width, int height,
                                 const std::vector<RowSpan>& spans, const RowSpan& check,
                                 Box& changed) {
    changed = {};
    // Rows read in place anyway would only be compared with themselves.
    const bool inSpan = std::any_of(spans.begin(), spans.end(), [&check](const RowSpan& span) {
        return span.first <= check.first && check.first + check.count <= span.first + span.count;
    });
    if (check.count <= 0 || inSpan) {
        return grabRowSpans(x, y, width, height, spans);
    }
    const std::size_t bytesPerRow = std::size_t(std::max(width, 0)) * 4;
    if (width <= 0 || height <= 0 || bytesPerRow * std::size_t(height) > capacity_ ||
        check.first < 0 || check.first + check.count > height) {
        return false;
    }
    xcb_connection_t* c = connection_.get();
    if (segment_ == 0) {  // the answer's own copy is the room
        if (!grabRowSpans(x, y, width, height, spans)) return false;
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), std::int16_t(x),
                          std::int16_t(y + check.first), std::uint16_t(width),
                          std::uint16_t(check.count), ~0u),
            nullptr));
        return reply &&
               std::size_t(xcb_get_image_data_length(reply.get())) >=
                   bytesPerRow * std::size_t(check.count) &&
               takeChecked(xcb_get_image_data(reply.get()), width, check, changed);
    }
    if (bytesPerRow * std::size_t(check.count) > checkCapacity_) {
        // No room of their own: read in place, and taken as changed.
        std::vector<RowSpan> all = spans;
        all.push_back(check);
        if (!grabRowSpans(x, y, width, height, all)) return false;
        changed = {0, check.first, width, check.count};
        return true;
    }
    for (const RowSpan& span : spans) {
        if (span.first < 0 || span.count <= 0 || span.first + span.count > height) {
            return false;
        }
    }
    // Every request first, then the answers: one round trip.
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(spans.size() + 1);
    for (const RowSpan& span : spans) {
        cookies.push_back(xcb_shm_get_image(
            c, connection_.root(), std::int16_t(x), std::int16_t(y + span.first),
            std::uint16_t(width), std::uint16_t(span.count), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            segment_, std::uint32_t(std::size_t(span.first) * bytesPerRow)));
    }
    cookies.push_back(xcb_shm_get_image(c, connection_.root(), std::int16_t(x),
                                        std::int16_t(y + check.first), std::uint16_t(width),
                                        std::uint16_t(check.count), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                        segment_, std::uint32_t(capacity_)));
    bool read = true;
    for (const auto& cookie : cookies) {  // every reply is collected, even after a failure
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
        read = read && reply != nullptr;
    }
    return read && takeChecked(shared_ + capacity_, width, check, changed);
}

bool ScreenGrabber::takeChecked(const std::uint8_t* fresh, int width, const RowSpan& check,
                                Box& changed) {
    const std::size_t bytesPerRow = std::size_t(width) * 4;
    std::uint8_t* kept = frame() + std::size_t(check.first) * bytesPerRow;
    std::size_t first = bytesPerRow, last = 0;
    int top = check.count, bottom = 0;
    for (int row = 0; row < check.count; ++row) {
        const auto [from, to] =
            frames::differingBytes(kept + std::size_t(row) * bytesPerRow,
                                   fresh + std::size_t(row) * bytesPerRow, bytesPerRow);
        if (from == to) continue;
        first = std::min(first, from);
        last = std::max(last, to);
        top = std::min(top, row);
        bottom = row + 1;
    }
    if (top >= bottom) {
        return true;
    }
    const std::size_t x0 = first / 4;
    const std::size_t x1 = (last + 3) / 4;
    for (int row = top; row < bottom; ++row) {
        std::memcpy(kept + std::size_t(row) * bytesPerRow + x0 * 4,
                    fresh + std::size_t(row) * bytesPerRow + x0 * 4, (x1 - x0) * 4);
    }
    changed = {int(x0), check.first + top, int(x1 - x0), bottom - top};
    return true;
}

bool ScreenGrabber::copiesRectangles(int width, int height) {
    if (segment_ == 0 || !sharedPixmaps_ || width <= 0 || height <= 0 ||
        std::size_t(width) * std::size_t(height) * 4 > capacity_ || width > 0x7fff ||
        height > 0x7fff) {
        return false;
    }
    if (pixmap_ != 0 && pixmapWidth_ == width && pixmapHeight_ == height) {
        return true;
    }
    releasePixmap();
    xcb_connection_t* c = connection_.get();
    const std::uint32_t pixmap = xcb_generate_id(c);
    const std::uint32_t gc = xcb_generate_id(c);
    const auto made = xcb_shm_create_pixmap_checked(c, pixmap, connection_.root(),
                                                    std::uint16_t(width), std::uint16_t(height),
                                                    connection_.screen()->root_depth, segment_, 0);
    // Windows above the root are part of the picture; copies raise no exposure events.
    const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    const auto gcMade = xcb_create_gc_checked(
        c, gc, pixmap, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    XcbReply<xcb_generic_error_t> pixmapFailure(xcb_request_check(c, made));
    XcbReply<xcb_generic_error_t> gcFailure(xcb_request_check(c, gcMade));
    if (pixmapFailure || gcFailure) {
        if (!gcFailure) xcb_free_gc(c, gc);
        if (!pixmapFailure) xcb_free_pixmap(c, pixmap);
        sharedPixmaps_ = false;  // not offered after all: whole rows from now on
        return false;
    }
    pixmap_ = pixmap;
    gc_ = gc;
    pixmapWidth_ = width;
    pixmapHeight_ = height;
    return true;
}

bool ScreenGrabber::grabRectangles(int x, int y, int width, int height,
                                   const std::vector<Box>& rects, const RowSpan& check,
                                   Box& changed) {
    changed = {};
    if (pixmap_ == 0 || width != pixmapWidth_ || height != pixmapHeight_) {
        return false;
    }
    const std::size_t bytesPerRow = std::size_t(width) * 4;
    const bool checking = check.count > 0;
    if (checking && (check.first < 0 || check.first + check.count > height ||
                     bytesPerRow * std::size_t(check.count) > checkCapacity_)) {
        return false;
    }
    for (const Box& r : rects) {
        if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > width ||
            r.y + r.height > height) {
            return false;
        }
    }
    xcb_connection_t* c = connection_.get();
    std::vector<xcb_void_cookie_t> copies;
    copies.reserve(rects.size());
    for (const Box& r : rects) {
        copies.push_back(xcb_copy_area_checked(
            c, connection_.root(), pixmap_, gc_, std::int16_t(x + r.x), std::int16_t(y + r.y),
            std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height)));
    }
    // The server answers in order: once this answer is here, the copies are done.
    bool read = true;
    if (checking) {
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, connection_.root(), std::int16_t(x), std::int16_t(y + check.first),
                              std::uint16_t(width), std::uint16_t(check.count), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, std::uint32_t(capacity_)),
            nullptr));
        read = reply != nullptr;
    } else {
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        read = reply != nullptr;
    }
    for (const auto& cookie : copies) {  // answered already: no further round trip
        XcbReply<xcb_generic_error_t> failure(xcb_request_check(c, cookie));
        read = read && !failure;
    }
    return read && (!checking || takeChecked(shared_ + capacity_, width, check, changed));
}

}  // namespace deskling::platform::x11
