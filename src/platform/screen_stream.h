#pragma once

#include "platform/displays.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace deskling::platform {

class SerialQueue;

// A duration as a rational number of seconds: value / timescale.
struct FrameInterval {
    std::int64_t value = 0;
    std::int32_t timescale = 1;

    [[nodiscard]] double seconds() const { return timescale > 0 ? double(value) / timescale : 0.0; }
};

// Four-character pixel format codes.
enum class PixelFormat : std::uint32_t {
    bgra = 0x42475241,  // 'BGRA': bytes blue, green, red, alpha; the screen is opaque
    // 'f420': full-range (JPEG) Y'CbCr 4:2:0 in three planes, what a JPEG encoder codes, at
    // three eighths of BGRA's memory.
    ycbcr420 = 0x66343230,
};

// How a stream captures: output size, pacing, backlog and what it includes.
struct StreamConfiguration {
    int width = 0;  // output pixels; the display is scaled to this size
    int height = 0;
    FrameInterval minimumFrameInterval{};  // frames come at most this often
    int queueDepth = 3;                    // sample buffers in flight at once, at most
    PixelFormat pixelFormat = PixelFormat::bgra;
    bool showsCursor = true;
    bool capturesAudio = false;
};

// What a stream shows: one whole display, minus the listed windows.
struct ContentFilter {
    Display display;
    std::vector<std::uint32_t> excludedWindows;
};

enum class StreamOutputType { screen, audio };

// The frame information of a sample buffer.
enum class FrameStatus : int {
    complete = 0,  // a new frame
    idle = 1,      // nothing changed
    blank = 2,
    suspended = 3,
    started = 4,
    stopping = 5,
};

// Pixels of one frame, rows `bytesPerRow` apart. Owned by the stream's pool:
// the pool gets the memory back when the last reference goes. In `ycbcr420`
// `data` is the luma plane and `cb`, `cr` the chroma planes (half the width
// and height, rounded up, rows `chromaBytesPerRow` apart); all three are padded
// to whole 16 x 16 blocks by repeating the last column and row, so that a JPEG
// encoder can code them as they are.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    PixelFormat format = PixelFormat::bgra;
    std::uint8_t* data = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    std::size_t chromaBytesPerRow = 0;
};

// A rectangle of a frame, in its pixels: [x, x + width) x [y, y + height).
struct DirtyRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

// One delivery of a stream's output.
struct SampleBuffer {
    SampleBuffer() = default;
    SampleBuffer(bool valid, std::optional<FrameStatus> status,
                 std::shared_ptr<const PixelBuffer> imageBuffer,
                 std::optional<std::vector<DirtyRect>> dirtyRects = std::nullopt)
        : valid(valid),
          status(status),
          imageBuffer(std::move(imageBuffer)),
          dirtyRects(std::move(dirtyRects)) {}

    bool valid = false;
    std::optional<FrameStatus> status;               // absent without frame information
    std::shared_ptr<const PixelBuffer> imageBuffer;  // present for complete frames
    // Where a complete frame may differ from the stream's previous complete
    // frame; outside them its pixels are the same. Absent: anywhere.
    std::optional<std::vector<DirtyRect>> dirtyRects;
};

// Receives sample buffers on the serial queue it was registered with.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void didOutputSampleBuffer(const SampleBuffer& sampleBuffer, StreamOutputType type) = 0;
};

// Told, on a thread of the stream's choosing, when the stream stops by itself.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void didStopWithError(const CaptureError& error) = 0;
};

// A capture stream of one display. Outputs and the delegate are held weakly:
// once their owner is gone they receive nothing.
class ScreenStream {
public:
    using Completion = std::function<void(std::optional<CaptureError>)>;

    // Stops capturing if still running.
    virtual ~ScreenStream() = default;

    // Registers an output. Returns the error when it cannot be registered.
    virtual std::optional<CaptureError> addStreamOutput(
        std::weak_ptr<StreamOutput> output, StreamOutputType type,
        std::shared_ptr<SerialQueue> sampleHandlerQueue) = 0;

    // Starts capturing; the completion runs once, on any thread, with the
    // error if the stream could not start.
    virtual void startCapture(Completion completion) = 0;

    // Stops capturing; the completion runs once, on any thread, after the
    // last sample buffer has been handed over. Harmless when not running.
    virtual void stopCapture(Completion completion) = 0;
};

// Makes streams. Safe to call from the main thread.
class ScreenCaptureService {
public:
    virtual ~ScreenCaptureService() = default;
    [[nodiscard]] virtual std::shared_ptr<ScreenStream> makeStream(
        const ContentFilter& filter, const StreamConfiguration& configuration,
        std::weak_ptr<StreamDelegate> delegate) = 0;
};

}  // namespace deskling::platform
