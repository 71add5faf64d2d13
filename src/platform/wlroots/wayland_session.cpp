#include "platform/wlroots/wayland_session.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/translatable.h"

namespace deskling::platform::wlroots {

namespace {

using Clock = std::chrono::steady_clock;

// Sizes beyond this are not believed: a bogus value must not size a buffer.
constexpr int kMaxDimension = 16384;

// Outputs beyond this many are ignored.
constexpr std::size_t kMaxOutputs = 64;

int sane(std::int32_t value) { return std::clamp<std::int32_t>(value, 0, kMaxDimension); }

}  // namespace

int WaylandOutput::pixelWidth() const {
    const bool turned = (transform & 1) != 0;
    if (modeWidth > 0 && modeHeight > 0) {
        return turned ? modeHeight : modeWidth;
    }
    return logicalWidth * std::max(scale, 1);
}

int WaylandOutput::pixelHeight() const {
    const bool turned = (transform & 1) != 0;
    if (modeWidth > 0 && modeHeight > 0) {
        return turned ? modeWidth : modeHeight;
    }
    return logicalHeight * std::max(scale, 1);
}

struct WaylandSession::Listeners {
    static WaylandSession& of(void* data) { return *static_cast<WaylandSession*>(data); }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        WaylandSession& s = of(data);
        auto bind = [&](const wl_interface* type, std::uint32_t highest) {
            return wl_registry_bind(registry, name, type, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            if (s.outputs_.size() >= kMaxOutputs) {
                return;  // more than any desk has: not believed, and not kept
            }
            WaylandOutput& output = s.outputs_.emplace_back();
            output.globalName = name;
            output.output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
            wl_output_add_listener(output.output, &outputListener, &output);
            if (s.xdgOutputs_ != nullptr) {
                s.bindXdgOutput(output);
            }
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
                   s.xdgOutputs_ == nullptr) {
            s.xdgOutputs_ =
                static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
            for (WaylandOutput& output : s.outputs_) {
                s.bindXdgOutput(output);
            }
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && s.shm_ == nullptr) {
            s.shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && s.seat_ == nullptr) {
            // The first seat: wlroots compositors normally have just "seat0".
            s.seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
                   s.screencopy_ == nullptr) {
            s.screencopyVersion_ = std::min(version, 3u);
            s.screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
                bind(&zwlr_screencopy_manager_v1_interface, 3));
        } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 &&
                   s.virtualPointers_ == nullptr) {
            s.virtualPointers_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
                   s.virtualKeyboards_ == nullptr) {
            s.virtualKeyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }

    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        WaylandSession& s = of(data);
        auto it = std::find_if(s.outputs_.begin(), s.outputs_.end(),
                               [&](const WaylandOutput& o) { return o.globalName == name; });
        if (it == s.outputs_.end()) {
            return;
        }
        if (s.onOutputRemoved) {
            s.onOutputRemoved(name);
        }
        if (it->xdgOutput != nullptr) {
            zxdg_output_v1_destroy(it->xdgOutput);
        }
        if (wl_output_get_version(it->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(it->output);
        } else {
            wl_output_destroy(it->output);
        }
        s.outputs_.erase(it);
    }

    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static WaylandOutput& output(void* data) { return *static_cast<WaylandOutput*>(data); }

    static void geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform) {
        output(data).transform = std::clamp(transform, 0, 7);
    }
    static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            output(data).modeWidth = sane(width);
            output(data).modeHeight = sane(height);
        }
    }
    static void outputDone(void*, wl_output*) {}
    static void scale(void* data, wl_output*, std::int32_t factor) {
        output(data).scale = std::clamp(factor, 1, 16);
    }
    static void outputName(void*, wl_output*, const char*) {}
    static void outputDescription(void*, wl_output*, const char*) {}
    static inline const wl_output_listener outputListener = [] {
        wl_output_listener l{};
        l.geometry = geometry;
        l.mode = mode;
        l.done = outputDone;
        l.scale = scale;
        l.name = outputName;
        l.description = outputDescription;
        return l;
    }();

    static void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        // Positions may be negative; keep them within what a layout can hold.
        output(data).x = std::clamp(x, -1 << 24, 1 << 24);
        output(data).y = std::clamp(y, -1 << 24, 1 << 24);
    }
    static void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        output(data).logicalWidth = sane(width);
        output(data).logicalHeight = sane(height);
        output(data).haveLogical = true;
    }
    static void xdgDone(void*, zxdg_output_v1*) {}
    static void xdgName(void* data, zxdg_output_v1*, const char* name) {
        output(data).name = name != nullptr ? std::string(name).substr(0, 256) : std::string();
    }
    static void xdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdgOutputListener{logicalPosition, logicalSize,
                                                               xdgDone, xdgName, xdgDescription};

    static void syncDone(void* data, wl_callback*, std::uint32_t) {
        *static_cast<bool*>(data) = true;
    }
    static constexpr wl_callback_listener syncListener{syncDone};
};

void WaylandSession::bindXdgOutput(WaylandOutput& output) {
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &Listeners::xdgOutputListener, &output);
}

std::unique_ptr<WaylandSession> WaylandSession::open(const std::string& displayName,
                                                     std::string& error, int timeoutMs) {
    std::unique_ptr<WaylandSession> session(new WaylandSession());
    session->display_ = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (session->display_ == nullptr) {
        error = displayName.empty()
                    ? QT_TRANSLATE_NOOP(
                          "Deskling",
                          "No Wayland compositor could be reached (is WAYLAND_DISPLAY set?).")
                    : "No Wayland compositor could be reached at \"" + displayName + "\".";
        return nullptr;
    }
    session->registry_ = wl_display_get_registry(session->display_);
    wl_registry_add_listener(session->registry_, &Listeners::registryListener, session.get());
    // The globals, then the first events of what was bound (output modes, positions, names).
    if (!session->roundtrip(timeoutMs) || !session->roundtrip(timeoutMs)) {
        error = QT_TRANSLATE_NOOP("Deskling", "The Wayland compositor did not answer.");
        return nullptr;
    }
    return session;
}

WaylandSession::~WaylandSession() {
    if (display_ == nullptr) {
        return;
    }
    for (WaylandOutput& output : outputs_) {
        if (output.xdgOutput != nullptr) {
            zxdg_output_v1_destroy(output.xdgOutput);
        }
        wl_output_destroy(output.output);
    }
    if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
    if (virtualPointers_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(virtualPointers_);
    if (virtualKeyboards_ != nullptr) {
        // Version 1 has no destructor request: the proxy goes, the compositor's object with
        // the connection.
        zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboards_);
    }
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

bool WaylandSession::broken() const { return hungUp_ || wl_display_get_error(display_) != 0; }

bool WaylandSession::dispatchPending() {
    if (broken()) {
        return false;
    }
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            return false;
        }
    }
    wl_display_flush(display_);
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0) {
            return false;
        }
        // The compositor closed its end: libwayland reads that as nothing to read, not as an
        // error, until something is sent.
        if (fd.revents & (POLLHUP | POLLERR)) {
            hungUp_ = true;
        }
    } else {
        wl_display_cancel_read(display_);
    }
    const bool dispatched = wl_display_dispatch_pending(display_) >= 0;
    // What the handlers just asked for (a copy once its buffer is described) goes out now,
    // not when the caller next wakes up.
    wl_display_flush(display_);
    return dispatched && !broken();
}

bool WaylandSession::readAndDispatch() { return dispatchPending(); }

bool WaylandSession::roundtrip(int timeoutMs) {
    if (broken()) {
        return false;
    }
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &Listeners::syncListener, &done);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = true;
    while (!done) {
        if (!dispatchPending()) {
            ok = false;
            break;
        }
        if (done) {
            break;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ok = false;
            break;
        }
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        if (::poll(&fd, 1, int(std::min<long long>(left, INT_MAX))) < 0 && errno != EINTR) {
            ok = false;
            break;
        }
    }
    // Destroyed either way: an answer that comes later finds no listener.
    wl_callback_destroy(callback);
    return ok && done;
}

const WaylandOutput* WaylandSession::findOutput(std::uint32_t globalName) const {
    for (const WaylandOutput& output : outputs_) {
        if (output.globalName == globalName) {
            return &output;
        }
    }
    return nullptr;
}

namespace {

std::string missingSentence(const std::vector<const char*>& missing, const char* purpose) {
    if (missing.empty()) {
        return {};
    }
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            names += i + 1 == missing.size() ? " and " : ", ";
        }
        names += missing[i];
    }
    return std::string("The Wayland compositor does not offer ") + names + ", which " + purpose +
           " needs.";
}

}  // namespace

std::vector<const char*> WaylandSession::missingCaptureInterfaces() const {
    std::vector<const char*> missing;
    if (screencopy_ == nullptr) missing.push_back("wlr-screencopy (zwlr_screencopy_manager_v1)");
    if (screencopyVersion_ != 0 && screencopyVersion_ < 2) {
        missing.push_back("wlr-screencopy version 2 or later");
    }
    if (xdgOutputs_ == nullptr) missing.push_back("xdg-output (zxdg_output_manager_v1)");
    if (shm_ == nullptr) missing.push_back("wl_shm");
    return missing;
}

std::vector<const char*> WaylandSession::missingInputInterfaces() const {
    std::vector<const char*> missing;
    if (virtualPointers_ == nullptr) {
        missing.push_back("wlr-virtual-pointer (zwlr_virtual_pointer_manager_v1)");
    }
    if (virtualKeyboards_ == nullptr) {
        missing.push_back("virtual-keyboard (zwp_virtual_keyboard_manager_v1)");
    }
    if (seat_ == nullptr) missing.push_back("a seat (wl_seat)");
    return missing;
}

std::string WaylandSession::missingForCapture() const {
    return missingSentence(missingCaptureInterfaces(), "screen sharing");
}

std::string WaylandSession::missingForInput() const {
    return missingSentence(missingInputInterfaces(), "remote control");
}

std::string WaylandSession::missingForSharing() const {
    auto missing = missingCaptureInterfaces();
    for (const char* name : missingInputInterfaces()) {
        missing.push_back(name);
    }
    return missingSentence(missing, "sharing this desktop");
}

std::string displayOrEnvironment(std::string displayName) {
    if (displayName.empty()) {
        if (const char* name = std::getenv("WAYLAND_DISPLAY")) {
            return name;
        }
    }
    return displayName;
}

LayoutBox layoutBox(const std::list<WaylandOutput>& outputs) {
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const WaylandOutput& o : outputs) {
        if (!o.haveLogical || o.logicalWidth <= 0 || o.logicalHeight <= 0) {
            continue;
        }
        if (!any) {
            x0 = o.x;
            y0 = o.y;
            x1 = o.x + o.logicalWidth;
            y1 = o.y + o.logicalHeight;
            any = true;
        } else {
            x0 = std::min(x0, o.x);
            y0 = std::min(y0, o.y);
            x1 = std::max(x1, o.x + o.logicalWidth);
            y1 = std::max(y1, o.y + o.logicalHeight);
        }
    }
    return any ? LayoutBox{x0, y0, x1 - x0, y1 - y0} : LayoutBox{};
}

}  // namespace deskling::platform::wlroots
