#include "wayland_test_client.h"

#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>

namespace deskling::test {

namespace {

// One shm buffer the compositor may still be reading; reused once released.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    bool busy = false;
};

void destroyBuffer(ShmBuffer& b) {
    if (b.buffer != nullptr) {
        wl_buffer_destroy(b.buffer);
    }
    if (b.data != nullptr) {
        munmap(b.data, b.size);
    }
}

}  // namespace

struct WaylandTestClient::Wayland {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_callback* devicesSync = nullptr;
    bool devicesReady = false;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
    int configuredWidth = 0;
    int configuredHeight = 0;
    std::list<ShmBuffer> buffers;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    ~Wayland() {
        for (ShmBuffer& b : buffers) {
            destroyBuffer(b);
        }
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (xkb) xkb_context_unref(xkb);
        if (devicesSync) wl_callback_destroy(devicesSync);
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (xdgSurface) xdg_surface_destroy(xdgSurface);
        if (surface) wl_surface_destroy(surface);
        if (pointer) wl_pointer_destroy(pointer);
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat) wl_seat_destroy(seat);
        if (wmBase) xdg_wm_base_destroy(wmBase);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

// The listeners reach the client's private state through this.
struct WaylandTestClientAccess {
    using C = WaylandTestClient;
    static C& of(void* data) { return *static_cast<C*>(data); }

    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version) {
        auto& wl = *of(data).wl_;
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            wl.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            wl.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            wl.wmBase = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(wl.wmBase, &wmBaseListener, data);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && wl.seat == nullptr) {
            wl.seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(wl.seat, &seatListener, data);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
        xdg_wm_base_pong(base, serial);
    }
    static constexpr xdg_wm_base_listener wmBaseListener{ping};

    static void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
        C& client = of(data);
        xdg_surface_ack_configure(surface, serial);
        client.wl_->configured = true;
        // A compositor may size the window in a later configure (fullscreen after mapping).
        const int w = client.wl_->configuredWidth, h = client.wl_->configuredHeight;
        if (!client.picture_.empty() && w > 0 && h > 0 &&
            (w != client.width_ || h != client.height_)) {
            client.resize(w, h);
        }
    }
    static constexpr xdg_surface_listener xdgSurfaceListener{surfaceConfigure};

    static void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                  std::int32_t height, wl_array*) {
        auto& wl = *of(data).wl_;
        wl.configuredWidth = width;
        wl.configuredHeight = height;
    }
    static void toplevelClose(void*, xdg_toplevel*) {}
    // Set field by field: newer headers add events this client never binds for.
    static inline const xdg_toplevel_listener toplevelListener = [] {
        xdg_toplevel_listener l{};
        l.configure = toplevelConfigure;
        l.close = toplevelClose;
        return l;
    }();

    static void bufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
    static constexpr wl_buffer_listener bufferListener{bufferRelease};

    static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto& wl = *of(data).wl_;
        // Virtual devices come and go: take the pointer and keyboard as they appear.
        bool asked = false;
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && wl.pointer == nullptr) {
            wl.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(wl.pointer, &pointerListener, data);
            asked = true;
        } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && wl.pointer != nullptr) {
            wl_pointer_destroy(wl.pointer);
            wl.pointer = nullptr;
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && wl.keyboard == nullptr) {
            wl.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(wl.keyboard, &keyboardListener, data);
            asked = true;
        } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && wl.keyboard != nullptr) {
            wl_keyboard_destroy(wl.keyboard);
            wl.keyboard = nullptr;
        }
        if (asked) {
            // Input from other clients is delivered only once the compositor has made these
            // objects: a sync answered after the requests says it has.
            if (wl.devicesSync != nullptr) {
                wl_callback_destroy(wl.devicesSync);
            }
            wl.devicesReady = false;
            wl.devicesSync = wl_display_sync(wl.display);
            wl_callback_add_listener(wl.devicesSync, &devicesSyncListener, data);
        }
    }
    static void devicesSynced(void* data, wl_callback* callback, std::uint32_t) {
        auto& wl = *of(data).wl_;
        wl_callback_destroy(callback);
        wl.devicesSync = nullptr;
        wl.devicesReady = true;
    }
    static constexpr wl_callback_listener devicesSyncListener{devicesSynced};
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seatListener{capabilities, seatName};

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x,
                             wl_fixed_t y) {
        of(data).pointer_ = C::Point{wl_fixed_to_double(x), wl_fixed_to_double(y)};
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        of(data).pointer_.reset();
    }
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        of(data).pointer_ = C::Point{wl_fixed_to_double(x), wl_fixed_to_double(y)};
    }
    static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                              std::uint32_t button, std::uint32_t state) {
        of(data).buttons_.push_back({button, state == WL_POINTER_BUTTON_STATE_PRESSED});
    }
    static void pointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis,
                            wl_fixed_t value) {
        C& client = of(data);
        std::int32_t discrete = 0;
        if (axis < 2) {
            discrete = client.pendingDiscrete_[axis];
            client.pendingDiscrete_[axis] = 0;
        }
        client.scrolls_.push_back({axis, wl_fixed_to_double(value), discrete});
    }
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void* data, wl_pointer*, std::uint32_t axis,
                                    std::int32_t discrete) {
        if (axis < 2) {
            of(data).pendingDiscrete_[axis] = discrete;
        }
    }
    static inline const wl_pointer_listener pointerListener = [] {
        wl_pointer_listener l{};
        l.enter = pointerEnter;
        l.leave = pointerLeave;
        l.motion = pointerMotion;
        l.button = pointerButton;
        l.axis = pointerAxis;
        l.frame = pointerFrame;
        l.axis_source = pointerAxisSource;
        l.axis_stop = pointerAxisStop;
        l.axis_discrete = pointerAxisDiscrete;
        return l;
    }();

    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                       std::uint32_t size) {
        auto& wl = *of(data).wl_;
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                xkb_keymap* map = xkb_keymap_new_from_buffer(
                    wl.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(text, size);
                if (map != nullptr) {
                    if (wl.state) xkb_state_unref(wl.state);
                    if (wl.keymap) xkb_keymap_unref(wl.keymap);
                    wl.keymap = map;
                    wl.state = xkb_state_new(map);
                }
            }
        }
        close(fd);
    }
    static void keyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
        of(data).keyboardFocus_ = true;
    }
    static void keyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        of(data).keyboardFocus_ = false;
    }
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                    std::uint32_t state) {
        C& client = of(data);
        if (client.wl_->state == nullptr) {
            return;
        }
        // Wayland key codes are evdev codes; XKB's are 8 higher.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(client.wl_->state, key + 8);
        client.keys_.push_back({sym, state == WL_KEYBOARD_KEY_STATE_PRESSED});
    }
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                          std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
        auto& wl = *of(data).wl_;
        if (wl.state != nullptr) {
            xkb_state_update_mask(wl.state, depressed, latched, locked, 0, 0, group);
        }
    }
    static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener keyboardListener{keymap, keyboardEnter, keyboardLeave,
                                                           key,    modifiers,     repeatInfo};
};

WaylandTestClient::WaylandTestClient() : wl_(std::make_unique<Wayland>()) {}

WaylandTestClient::~WaylandTestClient() = default;

std::unique_ptr<WaylandTestClient> WaylandTestClient::connect(const std::string& socket,
                                                              std::string& error) {
    std::unique_ptr<WaylandTestClient> client(new WaylandTestClient());
    Wayland& wl = *client->wl_;
    wl.display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
    if (wl.display == nullptr) {
        error = "Cannot connect to the Wayland compositor at \"" + socket + "\".";
        return nullptr;
    }
    wl.registry = wl_display_get_registry(wl.display);
    wl_registry_add_listener(wl.registry, &WaylandTestClientAccess::registryListener, client.get());
    // Globals, then the events of what was bound (the seat's capabilities).
    if (wl_display_roundtrip(wl.display) < 0 || wl_display_roundtrip(wl.display) < 0) {
        error = "The Wayland compositor did not answer.";
        return nullptr;
    }
    if (wl.compositor == nullptr || wl.shm == nullptr || wl.wmBase == nullptr) {
        error = "The Wayland compositor lacks wl_compositor, wl_shm or xdg_wm_base.";
        return nullptr;
    }
    return client;
}

bool WaylandTestClient::showWindow(std::uint32_t argb, double timeoutSeconds) {
    Wayland& wl = *wl_;
    if (wl.surface != nullptr) {
        paint(argb);
        return true;
    }
    wl.surface = wl_compositor_create_surface(wl.compositor);
    wl.xdgSurface = xdg_wm_base_get_xdg_surface(wl.wmBase, wl.surface);
    xdg_surface_add_listener(wl.xdgSurface, &WaylandTestClientAccess::xdgSurfaceListener, this);
    wl.toplevel = xdg_surface_get_toplevel(wl.xdgSurface);
    xdg_toplevel_add_listener(wl.toplevel, &WaylandTestClientAccess::toplevelListener, this);
    xdg_toplevel_set_title(wl.toplevel, "deskling test window");
    xdg_toplevel_set_fullscreen(wl.toplevel, nullptr);
    wl_surface_commit(wl.surface);
    if (!waitUntil([&] { return wl.configured; }, timeoutSeconds)) {
        return false;
    }
    background_ = argb;
    resize(wl.configuredWidth > 0 ? wl.configuredWidth : 640,
           wl.configuredHeight > 0 ? wl.configuredHeight : 480);
    // Two round trips: a configure the first picture caused is answered by the second.
    return wl_display_roundtrip(wl.display) >= 0 && wl_display_roundtrip(wl.display) >= 0;
}

void WaylandTestClient::paint(std::uint32_t argb) {
    background_ = argb;
    paintRect(0, 0, width_, height_, argb);
}

void WaylandTestClient::resize(int width, int height) {
    width_ = std::min(width, 16384);
    height_ = std::min(height, 16384);
    picture_.assign(std::size_t(width_) * std::size_t(height_), background_);
    commitPicture(0, 0, width_, height_);
}

void WaylandTestClient::paintRect(int x, int y, int width, int height, std::uint32_t argb) {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + width, 0, width_), y1 = std::clamp(y + height, 0, height_);
    for (int row = y0; row < y1; ++row) {
        std::fill_n(picture_.begin() + std::ptrdiff_t(row) * width_ + x0, x1 - x0, argb);
    }
    commitPicture(x0, y0, x1 - x0, y1 - y0);
}

void WaylandTestClient::commitPicture(int x, int y, int width, int height) {
    Wayland& wl = *wl_;
    if (wl.surface == nullptr || width_ <= 0 || height_ <= 0) {
        return;
    }
    dispatchPending();  // releases of earlier buffers
    ShmBuffer* target = nullptr;
    for (ShmBuffer& b : wl.buffers) {
        if (!b.busy && b.width == width_ && b.height == height_) {
            target = &b;
            break;
        }
    }
    if (target == nullptr) {
        ShmBuffer b;
        b.width = width_;
        b.height = height_;
        b.size = std::size_t(width_) * std::size_t(height_) * 4;
        const int fd = memfd_create("deskling-test-window", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(b.size)) != 0) {
            if (fd >= 0) close(fd);
            return;
        }
        b.data = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (b.data == MAP_FAILED) {
            close(fd);
            return;
        }
        wl_shm_pool* pool = wl_shm_create_pool(wl.shm, fd, std::int32_t(b.size));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, width_ * 4,
                                             WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl.buffers.push_back(b);
        target = &wl.buffers.back();
        wl_buffer_add_listener(target->buffer, &WaylandTestClientAccess::bufferListener, target);
    }
    // The whole picture goes into the buffer: it may hold an older one.
    std::memcpy(target->data, picture_.data(), target->size);
    target->busy = true;
    wl_surface_attach(wl.surface, target->buffer, 0, 0);
    wl_surface_damage(wl.surface, x, y, width, height);
    wl_surface_commit(wl.surface);
    wl_display_flush(wl.display);
}

bool WaylandTestClient::dispatchPending() {
    wl_display* display = wl_->display;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    wl_display_flush(display);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

bool WaylandTestClient::waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(timeoutSeconds));
    wl_display* display = wl_->display;
    for (;;) {
        if (!dispatchPending()) {
            return done();
        }
        if (done()) {
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        poll(&fd, 1, int(std::min<long long>(left.count(), 50)));
    }
}

bool WaylandTestClient::seatHasPointer() const {
    return wl_->pointer != nullptr && wl_->devicesReady;
}

bool WaylandTestClient::seatHasKeyboard() const {
    return wl_->keyboard != nullptr && wl_->devicesReady;
}

void WaylandTestClient::clearInput() {
    buttons_.clear();
    keys_.clear();
    scrolls_.clear();
}

}  // namespace deskling::test
