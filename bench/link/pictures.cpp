#include "pictures.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "scrolling_page.h"

namespace deskling::bench {
namespace {

// One X connection with windows of its own, drawn with PutImage in bands that fit a request.
class Canvas {
public:
    explicit Canvas(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        maximumRequest_ = std::size_t(xcb_get_maximum_request_length(connection_)) * 4;
    }
    ~Canvas() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    [[nodiscard]] bool ok() const { return connection_ != nullptr; }
    [[nodiscard]] int width() const { return screen_->width_in_pixels; }
    [[nodiscard]] int height() const { return screen_->height_in_pixels; }

    // An override-redirect window above those made before.
    xcb_window_t window(int x, int y, int w, int h) {
        const xcb_window_t id = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen_->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, std::int16_t(x),
                          std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (gc_ == 0) {
            gc_ = xcb_generate_id(connection_);
            xcb_create_gc(connection_, gc_, id, 0, nullptr);
        }
        xcb_map_window(connection_, id);
        windows_.push_back(id);
        return id;
    }

    // XRGB pixels, `w` x `h`, rows `stride` pixels apart.
    void put(xcb_window_t window, const std::uint32_t* pixels, int w, int h, int stride) {
        const int rows = std::max(1, int((maximumRequest_ - 64) / (std::size_t(w) * 4)));
        std::vector<std::uint32_t> band;
        for (int y = 0; y < h; y += rows) {
            const int count = std::min(rows, h - y);
            const std::uint32_t* data = pixels + std::size_t(y) * std::size_t(stride);
            if (stride != w) {  // PutImage takes packed rows
                band.resize(std::size_t(count) * std::size_t(w));
                for (int r = 0; r < count; ++r) {
                    std::copy_n(data + std::size_t(r) * std::size_t(stride), w,
                                band.data() + std::size_t(r) * std::size_t(w));
                }
                data = band.data();
            }
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, std::uint16_t(w),
                          std::uint16_t(count), 0, std::int16_t(y), 0, screen_->root_depth,
                          std::uint32_t(std::size_t(count) * std::size_t(w) * 4),
                          reinterpret_cast<const std::uint8_t*>(data));
        }
    }

    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    void hide() {
        for (const xcb_window_t id : windows_) xcb_unmap_window(connection_, id);
        sync();
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::size_t maximumRequest_ = 0;
    std::vector<xcb_window_t> windows_;
};

// The marker's pixels for a step number.
std::vector<std::uint32_t> markerPixels(std::uint16_t number) {
    std::vector<std::uint32_t> pixels(std::size_t(MarkerPlace::kWidth) * MarkerPlace::kHeight);
    for (int y = 0; y < MarkerPlace::kHeight; ++y) {
        const int row = y / MarkerPlace::kBlock;
        const unsigned value = row == 0 ? number : unsigned(~number & 0xffffu);
        for (int x = 0; x < MarkerPlace::kWidth; ++x) {
            const int bit = x / MarkerPlace::kBlock;
            pixels[std::size_t(y) * MarkerPlace::kWidth + std::size_t(x)] =
                ((value >> bit) & 1u) != 0 ? 0xffffffu : 0x000000u;
        }
    }
    return pixels;
}

// A picture that repeats across its edges, like a photograph or a film: soft colour fields, a
// finer structure and a little grain.
std::vector<std::uint32_t> naturalPicture(int width, int height) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    std::mt19937 random(11);
    struct Wave {
        int kx, ky;
        double phase, amplitude;
    };
    std::vector<Wave> waves[3];
    for (auto& channel : waves) {
        for (int i = 0; i < 7; ++i) {
            const int scale = i < 4 ? 3 : 24;  // colour fields, then finer structure
            channel.push_back({int(random() % unsigned(scale)) + 1,
                               int(random() % unsigned(scale)) - scale / 2,
                               double(random() % 628) / 100.0, i < 4 ? 40.0 : 10.0});
        }
    }
    const double tau = 6.283185307179586;
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                double value = 128;
                for (const Wave& w : waves[c]) {
                    value += w.amplitude *
                             std::sin(tau * (double(w.kx) * x / width + double(w.ky) * y / height) +
                                      w.phase);
                }
                const int v = std::clamp(int(value) + grain(random), 0, 255);
                pixel = (pixel << 8) | std::uint32_t(v);
            }
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = pixel;
        }
    }
    // Things with hard edges over it, as a photograph has, half see-through.
    for (int i = 0; i < 400; ++i) {
        const int cx = int(random() % unsigned(width)), cy = int(random() % unsigned(height));
        const int r = 6 + int(random() % 60u);
        const std::uint32_t colour = random() & 0xffffffu;
        for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y) {
            for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
                std::uint32_t& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                p = ((p >> 1) & 0x7f7f7fu) + ((colour >> 1) & 0x7f7f7fu);
            }
        }
    }
    return pixels;
}

class ScrollingPicture final : public Picture {
public:
    explicit ScrollingPicture(const std::string& display) : page_(display), canvas_(display) {
        if (!page_.ok() || !canvas_.ok()) return;
        place_ = {32, 32};
        marker_ = canvas_.window(place_.x, place_.y, MarkerPlace::kWidth, MarkerPlace::kHeight);
        ok_ = true;
    }
    [[nodiscard]] bool ok() const { return ok_; }
    void step(std::uint16_t number) override {
        page_.step();
        const auto pixels = markerPixels(number);
        canvas_.put(marker_, pixels.data(), MarkerPlace::kWidth, MarkerPlace::kHeight,
                    MarkerPlace::kWidth);
        canvas_.sync();
    }
    void hide() override {
        canvas_.hide();
        page_.hide();
    }
    [[nodiscard]] MarkerPlace marker() const override { return place_; }
    [[nodiscard]] std::vector<int> area() const override {
        return {0, 0, canvas_.width(), canvas_.height()};
    }

private:
    ScrollingPage page_;
    Canvas canvas_;
    MarkerPlace place_;
    xcb_window_t marker_ = 0;
    bool ok_ = false;
};

// A moving natural picture in an area: panned a few pixels each step, so every pixel changes.
class MovingPicture final : public Picture {
public:
    MovingPicture(const std::string& display, bool wholeScreen) : canvas_(display) {
        if (!canvas_.ok()) return;
        if (!wholeScreen) {
            // A video in a page: the page stays still around it, as a desktop does.
            page_ = std::make_unique<ScrollingPage>(display);
            if (!page_->ok()) return;
        }
        const int w = canvas_.width(), h = canvas_.height();
        area_ = wholeScreen
                    ? std::vector<int>{0, 0, w, h}
                    : std::vector<int>{std::min(560, w - 640), std::min(300, h - 360), 640, 360};
        source_ = naturalPicture(w, h);
        sourceWidth_ = w;
        sourceHeight_ = h;
        frame_.resize(std::size_t(area_[2]) * std::size_t(area_[3]));
        window_ = canvas_.window(area_[0], area_[1], area_[2], area_[3]);
        place_ = {area_[0] + 16, area_[1] + 16};
        marker_ = canvas_.window(place_.x, place_.y, MarkerPlace::kWidth, MarkerPlace::kHeight);
    }
    [[nodiscard]] bool ok() const { return window_ != 0; }
    void step(std::uint16_t number) override {
        offsetX_ = (offsetX_ + 7) % sourceWidth_;
        offsetY_ = (offsetY_ + 3) % sourceHeight_;
        const int w = area_[2], h = area_[3];
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* row =
                source_.data() +
                std::size_t((y + offsetY_) % sourceHeight_) * std::size_t(sourceWidth_);
            std::uint32_t* out = frame_.data() + std::size_t(y) * std::size_t(w);
            int x = 0;
            int from = offsetX_;
            while (x < w) {
                const int run = std::min(w - x, sourceWidth_ - from);
                std::copy_n(row + from, run, out + x);
                x += run;
                from = 0;
            }
        }
        canvas_.put(window_, frame_.data(), w, h, w);
        const auto pixels = markerPixels(number);
        canvas_.put(marker_, pixels.data(), MarkerPlace::kWidth, MarkerPlace::kHeight,
                    MarkerPlace::kWidth);
        canvas_.sync();
    }
    void hide() override {
        canvas_.hide();
        if (page_) page_->hide();
    }
    [[nodiscard]] MarkerPlace marker() const override { return place_; }
    [[nodiscard]] std::vector<int> area() const override { return area_; }

private:
    std::unique_ptr<ScrollingPage> page_;
    Canvas canvas_;
    std::vector<int> area_;
    std::vector<std::uint32_t> source_, frame_;
    int sourceWidth_ = 0, sourceHeight_ = 0, offsetX_ = 0, offsetY_ = 0;
    xcb_window_t window_ = 0, marker_ = 0;
    MarkerPlace place_;
};

}  // namespace

std::unique_ptr<Picture> makePicture(const std::string& kind, const std::string& display) {
    if (kind == "scrolling") {
        auto picture = std::make_unique<ScrollingPicture>(display);
        if (picture->ok()) return picture;
    } else if (kind == "video" || kind == "fullscreen") {
        auto picture = std::make_unique<MovingPicture>(display, kind == "fullscreen");
        if (picture->ok()) return picture;
    }
    return nullptr;
}

std::optional<std::uint16_t> readMarker(const std::uint8_t* luma, int width, int height, int stride,
                                        int displayWidth, const MarkerPlace& place) {
    const double scale = double(width) / double(displayWidth);
    unsigned rows[2] = {0, 0};
    for (int row = 0; row < 2; ++row) {
        for (int bit = 0; bit < 16; ++bit) {
            // The mean of a small square in the middle of the block, clear of its blurred edges.
            const int cx =
                int((place.x + bit * MarkerPlace::kBlock + MarkerPlace::kBlock / 2) * scale);
            const int cy =
                int((place.y + row * MarkerPlace::kBlock + MarkerPlace::kBlock / 2) * scale);
            int sum = 0, count = 0;
            for (int y = cy - 3; y <= cy + 3; ++y) {
                for (int x = cx - 3; x <= cx + 3; ++x) {
                    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
                    sum += luma[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
                    ++count;
                }
            }
            const int mean = sum / count;
            if (mean > 80 && mean < 176) return std::nullopt;  // neither black nor white
            if (mean >= 176) rows[row] |= 1u << bit;
        }
    }
    if (rows[1] != (~rows[0] & 0xffffu)) return std::nullopt;
    return std::uint16_t(rows[0]);
}

}  // namespace deskling::bench
