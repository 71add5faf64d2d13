#pragma once

#include "platform/x11/xcb_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

// Reads rectangles of the root window as BGRX pixels: through a shared-memory
// segment (MIT-SHM) when the server offers it, else with plain GetImage.
class ScreenGrabber {
public:
    // Prepares reads of up to maxWidth x maxHeight pixels, and checks of up
    // to `checkRows` rows. Null and `error` set when the server's pixel layout
    // is not 32-bit BGRX.
    static std::unique_ptr<ScreenGrabber> create(XcbConnection& connection, int maxWidth,
                                                 int maxHeight, bool allowSharedMemory,
                                                 std::string& error, int checkRows = 0);
    ~ScreenGrabber();

    // Makes room for reads of up to width x height pixels and checks of up to
    // `checkRows` rows, in a new segment (or buffer) when the size in bytes
    // differs; what earlier grabs left is gone then. False when no memory could
    // be had for it.
    bool reserve(int width, int height, int checkRows = 0);

    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Reads the rectangle; the pixels stay valid until the next grab. Rows are
    // width * 4 bytes apart, and at least a page of readable memory follows
    // the last row (the scaler reads a little past the end). Null on failure.
    std::uint8_t* grab(int x, int y, int width, int height);

    // Reads only rows [firstRow, firstRow + rowCount) of that rectangle into
    // their place; the other rows keep what earlier grabs left there.
    std::uint8_t* grabRows(int x, int y, int width, int height, int firstRow, int rowCount);

    // Rows [first, first + count) of that rectangle.
    struct RowSpan {
        int first = 0;
        int count = 0;
    };
    // Reads several spans of rows into their place, asking for all of them before waiting for
    // the first answer: one round trip to the server instead of one per span. False when any
    // read failed.
    bool grabRowSpans(int x, int y, int width, int height, const std::vector<RowSpan>& spans);

    // Pixels [x, x + width) x [y, y + height) of a grabbed rectangle.
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The same, and in that round trip the rows of `check` are read into a room of their own
    // and compared with what the frame holds there: only what differs is copied into place,
    // and `changed` is the box around it (empty when the rows are as they were). Rows that
    // repair what the server failed to report thus cost a comparison, not a frame. Checked
    // rows that lie inside a span are read with it, in place, and not compared.
    bool grabRowSpans(int x, int y, int width, int height, const std::vector<RowSpan>& spans,
                      const RowSpan& check, Box& changed);

    // Whether grabRectangles() can copy rectangles of a width x height frame exactly into
    // place: through a pixmap over the shared segment, which the server must offer. Asked
    // once per size (a round trip), then remembered.
    bool copiesRectangles(int width, int height);

    // Copies each of `rects` (frame pixels) of the rectangle at x, y into its place in the
    // frame, and checks the rows of `check` as grabRowSpans() does, in one round trip. Unlike
    // whole rows, a rectangle leaves the pixels beside it as they were, so a change there
    // that the server did not report stays for the check to find. Only where
    // copiesRectangles(width, height) holds; false when a read failed.
    bool grabRectangles(int x, int y, int width, int height, const std::vector<Box>& rects,
                        const RowSpan& check, Box& changed);

    // The frame the grabs fill, rows width * 4 bytes apart.
    [[nodiscard]] std::uint8_t* frame() const { return segment_ != 0 ? shared_ : copy_.get(); }
    [[nodiscard]] bool usesSharedMemory() const { return segment_ != 0; }

private:
    ScreenGrabber(XcbConnection& connection, bool allowSharedMemory);
    bool attachSharedMemory();
    void releasePixmap();
    void release();

    XcbConnection& connection_;
    const bool allowSharedMemory_;
    bool takeChecked(const std::uint8_t* fresh, int width, const RowSpan& check, Box& changed);

    std::size_t capacity_ = 0;       // bytes of pixels a grab may need
    std::size_t checkCapacity_ = 0;  // bytes of checked rows, after those in the segment
    std::uint32_t segment_ = 0;      // the server's id of the segment, 0 without SHM
    int shmId_ = -1;
    std::uint8_t* shared_ = nullptr;
    bool sharedPixmaps_ = false;  // the server makes pixmaps over a segment
    std::uint32_t pixmap_ = 0;    // over the segment, pixmapWidth_ x pixmapHeight_
    std::uint32_t gc_ = 0;        // copies windows' pixels into it
    int pixmapWidth_ = 0;
    int pixmapHeight_ = 0;
    std::unique_ptr<std::uint8_t[]> copy_;  // where plain GetImage results go
};

}  // namespace deskling::platform::x11
