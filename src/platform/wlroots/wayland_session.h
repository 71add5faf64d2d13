#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct wl_seat;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace deskling::platform::wlroots {

// One output as the compositor describes it. Logical values are in the
// compositor's global layout space (the space the pointer moves in); the mode
// is in pixels of the output's own buffer.
struct WaylandOutput {
    std::uint32_t globalName = 0;  // stable while the output exists
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;  // e.g. "HEADLESS-1", "DP-1"
    int x = 0;
    int y = 0;
    int logicalWidth = 0;
    int logicalHeight = 0;
    bool haveLogical = false;  // both xdg-output position and size arrived
    int modeWidth = 0;
    int modeHeight = 0;
    int transform = 0;  // wl_output.transform: odd values turn the picture a quarter
    int scale = 1;

    // The size of a capture of the whole output, in pixels.
    [[nodiscard]] int pixelWidth() const;
    [[nodiscard]] int pixelHeight() const;
};

// A connection to a Wayland compositor with the globals this backend uses
// bound, and its outputs followed as they come, change and go. Each thread
// that talks to the compositor has a session of its own. Every wait is
// bounded, so a compositor that stops answering stalls no caller for long.
class WaylandSession {
public:
    static constexpr int kDefaultTimeoutMs = 2000;

    // `displayName`: a socket name in $XDG_RUNTIME_DIR or an absolute path;
    // empty: $WAYLAND_DISPLAY. Null and `error` set when no compositor answers.
    static std::unique_ptr<WaylandSession> open(const std::string& displayName,
                                                std::string& error,
                                                int timeoutMs = kDefaultTimeoutMs);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    [[nodiscard]] wl_display* display() const { return display_; }

    // Sends what is queued and waits, at most `timeoutMs`, until the compositor
    // has answered it, dispatching events meanwhile. False when the connection
    // broke or the compositor did not answer in time.
    bool roundtrip(int timeoutMs = kDefaultTimeoutMs);
    // Sends what is queued and dispatches what has arrived, without waiting.
    // False once the connection is broken.
    bool dispatchPending();
    // Reads and dispatches what the connection's descriptor has; call after
    // poll() said it is readable. False once the connection is broken.
    bool readAndDispatch();
    [[nodiscard]] bool broken() const;

    [[nodiscard]] const std::list<WaylandOutput>& outputs() const { return outputs_; }
    [[nodiscard]] const WaylandOutput* findOutput(std::uint32_t globalName) const;
    // Called from dispatch when an output's global goes away, before it is dropped.
    std::function<void(std::uint32_t globalName)> onOutputRemoved;

    [[nodiscard]] wl_shm* shm() const { return shm_; }
    [[nodiscard]] wl_seat* seat() const { return seat_; }
    [[nodiscard]] zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    [[nodiscard]] std::uint32_t screencopyVersion() const { return screencopyVersion_; }
    [[nodiscard]] zwlr_virtual_pointer_manager_v1* virtualPointers() const {
        return virtualPointers_;
    }
    [[nodiscard]] zwp_virtual_keyboard_manager_v1* virtualKeyboards() const {
        return virtualKeyboards_;
    }

    // What the compositor lacks for screen capture, or for input: a sentence
    // naming the missing interfaces, empty when nothing is missing.
    [[nodiscard]] std::string missingForCapture() const;
    [[nodiscard]] std::string missingForInput() const;
    // Both in one sentence.
    [[nodiscard]] std::string missingForSharing() const;

    struct Listeners;  // the C callbacks (in the .cpp)

private:
    WaylandSession() = default;
    void bindXdgOutput(WaylandOutput& output);
    [[nodiscard]] std::vector<const char*> missingCaptureInterfaces() const;
    [[nodiscard]] std::vector<const char*> missingInputInterfaces() const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    std::uint32_t screencopyVersion_ = 0;
    zwlr_virtual_pointer_manager_v1* virtualPointers_ = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboards_ = nullptr;
    bool hungUp_ = false;
    std::list<WaylandOutput> outputs_;  // a list: listeners hold pointers to the entries
};

// `displayName`, or $WAYLAND_DISPLAY when it is empty: read once on the
// caller's thread, so that other threads never read the environment.
std::string displayOrEnvironment(std::string displayName);

// The logical rectangle that holds every output: what absolute pointer motion
// spans. Empty (width 0) without outputs.
struct LayoutBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
LayoutBox layoutBox(const std::list<WaylandOutput>& outputs);

}  // namespace deskling::platform::wlroots
