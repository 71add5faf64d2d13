#include "platform/wlroots/output_displays.h"

#include <utility>
#include <vector>

namespace deskling::platform::wlroots {

ShareableContent displaysOf(const WaylandSession* session, const std::string& error) {
    if (session == nullptr) return CaptureError{error};
    std::vector<Display> displays;
    for (const WaylandOutput& output : session->outputs()) {
        if (output.pixelWidth() > 0 && output.pixelHeight() > 0) {
            displays.push_back({output.globalName, output.pixelWidth(), output.pixelHeight()});
        }
    }
    return displays;
}

std::optional<DisplayID> mainOutputOf(const WaylandSession* session) {
    if (session == nullptr) return std::nullopt;
    for (const WaylandOutput& output : session->outputs()) {
        if (output.haveLogical && output.x == 0 && output.y == 0) return output.globalName;
    }
    return std::nullopt;
}

std::optional<DisplayBounds> boundsOf(const WaylandSession* session, DisplayID display) {
    const WaylandOutput* output = session ? session->findOutput(display) : nullptr;
    if (output == nullptr || !output->haveLogical) return std::nullopt;
    return DisplayBounds{double(output->x), double(output->y), double(output->logicalWidth),
                         double(output->logicalHeight)};
}

}  // namespace deskling::platform::wlroots
