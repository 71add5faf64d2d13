#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::bench {

// Where a picture draws the number of its step: 16 blocks of its bits over 16 blocks of their
// complement, black and white, large enough to read back from a scaled JPEG frame.
struct MarkerPlace {
    int x = 0, y = 0;  // display pixels
    static constexpr int kBlock = 24;
    static constexpr int kWidth = 16 * kBlock;
    static constexpr int kHeight = 2 * kBlock;
};

// Something an X client keeps changing on the display: each step draws the next picture with
// its number and returns once the server has drawn it.
class Picture {
public:
    virtual ~Picture() = default;
    virtual void step(std::uint16_t number) = 0;
    virtual void hide() = 0;
    [[nodiscard]] virtual MarkerPlace marker() const = 0;
    // The changing area, display pixels (x, y, width, height).
    [[nodiscard]] virtual std::vector<int> area() const = 0;
};

// "scrolling" (a page of text and pictures scrolled a few rows a step), "video" (a 640x360
// area of moving natural-looking picture) or "fullscreen" (the whole screen panning over such
// a picture); null when the display cannot be reached.
std::unique_ptr<Picture> makePicture(const std::string& kind, const std::string& display);

// The step number a frame shows, from its luma (`width` x `height`, rows `stride` apart), a
// frame of a display `displayWidth` wide; nothing when the marker does not read cleanly.
std::optional<std::uint16_t> readMarker(const std::uint8_t* luma, int width, int height, int stride,
                                        int displayWidth, const MarkerPlace& place);

}  // namespace deskling::bench
