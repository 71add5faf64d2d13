#include "scrolling_page.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace deskling::bench {
namespace {

constexpr int scrollPixels = 6;

std::vector<std::uint32_t> makePage(int width, int height) {
    std::vector<std::uint32_t> page(std::size_t(width) * height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        // A soft background, then lines of "words" 12 px high every 22 px.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shade = 236 + (x * 16) / width;
            page[std::size_t(y) * width + x] = (shade << 16) | (shade << 8) | 250;
        }
    }
    for (int line = 0; line + 12 < height; line += 22) {
        if ((line / 22) % 17 == 5) {  // now and then a picture instead of text
            const int x0 = int(random() % unsigned(width / 2));
            for (int y = line; y < std::min(height, line + 180); ++y) {
                for (int x = x0; x < x0 + width / 3; ++x) {
                    page[std::size_t(y) * width + x] = (std::uint32_t((x * 3 + y) & 0xff) << 16) |
                                                       (std::uint32_t((y * 2) & 0xff) << 8) |
                                                       std::uint32_t((x ^ y) & 0xff);
                }
            }
            line += 176;
            continue;
        }
        int x = 40;
        while (x < width - 80) {
            const int word = 12 + int(random() % 70);
            for (int y = line; y < line + 12; ++y) {
                for (int dx = 0; dx < word; ++dx) {
                    if ((random() & 3) != 0) page[std::size_t(y) * width + x + dx] = 0x202830;
                }
            }
            x += word + 8;
        }
    }
    return page;
}

}  // namespace

ScrollingPage::ScrollingPage(const std::string& displayName) {
    connection_ = xcb_connect(displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    page_ = makePage(width_, height_ * 2);
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      std::uint16_t(width_), std::uint16_t(height_), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window, 0, nullptr);
    xcb_map_window(connection_, window);
    window_ = window;
    step();
}

ScrollingPage::~ScrollingPage() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

void ScrollingPage::step() {
    offset_ = (offset_ + scrollPixels) % height_;
    // Bands that fit in one request each.
    const std::size_t maximum = std::size_t(xcb_get_maximum_request_length(connection_)) * 4;
    const int rows = std::max(1, int((maximum - 64) / (std::size_t(width_) * 4)));
    for (int y = 0; y < height_; y += rows) {
        const int band = std::min(rows, height_ - y);
        const auto* data =
            reinterpret_cast<const std::uint8_t*>(&page_[std::size_t(offset_ + y) * width_]);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, std::uint16_t(width_),
                      std::uint16_t(band), 0, std::int16_t(y), 0, 24,
                      std::uint32_t(std::size_t(band) * width_ * 4), data);
    }
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void ScrollingPage::hide() {
    xcb_unmap_window(connection_, window_);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace deskling::bench
