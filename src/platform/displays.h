#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/access_problem.h"

namespace deskling::platform {

// Identifies one display (monitor) for as long as the display exists.
using DisplayID = std::uint32_t;

// One shareable display. Sizes are in pixels, which are also the points of
// the coordinate space that input and bounds use.
struct Display {
    DisplayID displayID = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Display&, const Display&) = default;
};

// A display's rectangle in the global coordinate space of the pointer: origin
// at the top-left corner of the screen, y growing downwards.
struct DisplayBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double minX() const { return x; }
    [[nodiscard]] double minY() const { return y; }
    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double maxY() const { return y + height; }
    [[nodiscard]] double midX() const { return x + width / 2; }
    [[nodiscard]] double midY() const { return y + height / 2; }

    friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// A failure of the display or capture service, with a sentence for the user.
struct CaptureError {
    std::string description;
};

// The displays that can be shared, or why they cannot be listed.
using ShareableContent = std::variant<std::vector<Display>, CaptureError>;

// What the host asks about displays and the screen-recording permission.
// Call from the main thread.
class DisplayService {
public:
    using ContentHandler = std::function<void(ShareableContent)>;

    virtual ~DisplayService() = default;

    // Lists the displays (possibly none). The handler always runs later on the
    // main queue, never inside this call.
    virtual void getShareableContent(ContentHandler handler) = 0;
    // A sentence to show before listing, when the listing will make the desktop ask the person
    // (its own dialog); empty when it asks nobody.
    [[nodiscard]] virtual std::string listingNotice() { return {}; }

    // The main display: the primary monitor, else the one whose origin is at
    // (0, 0), else none (callers then take the first listed display).
    [[nodiscard]] virtual std::optional<DisplayID> mainDisplayID() = 0;

    // Where the display lies in global coordinates; absent when it is gone.
    [[nodiscard]] virtual std::optional<DisplayBounds> displayBounds(DisplayID display) = 0;

    // Whether the screen can be recorded, without side effects.
    [[nodiscard]] virtual bool preflightScreenCaptureAccess() = 0;
    // Asks for screen recording and tells whether it is allowed now.
    virtual bool requestScreenCaptureAccess() = 0;
    // What the last preflight or request found in the way; an empty cause when nothing was,
    // or when the desktop cannot say. Never waits.
    [[nodiscard]] virtual AccessProblem screenCaptureProblem() { return {}; }
};

}  // namespace deskling::platform
