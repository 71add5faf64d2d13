#include "app/display_probe.h"

#include "platform/x11/x11_display_service.h"
#include "platform/x11/xcb_connection.h"

namespace deskling {

std::optional<std::string> displayProblem(const std::string& displayName) {
    std::string error;
    auto connection = platform::x11::XcbConnection::open(displayName, error);
    if (!connection) return error;
    std::string missing = platform::x11::missingCaptureExtension(*connection);
    if (!missing.empty()) return missing;
    return std::nullopt;
}

}  // namespace deskling
