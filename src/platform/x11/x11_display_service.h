#pragma once

#include "platform/displays.h"
#include "platform/main_queue.h"
#include "platform/x11/x11_monitors.h"

#include <memory>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

// Displays are the X server's RandR monitors. Keeps one connection for the
// main thread and opens it again after the server went away.
class X11DisplayService final : public DisplayService {
public:
    // `displayName` empty: $DISPLAY. The main queue must outlive this object.
    X11DisplayService(MainQueue& mainQueue, std::string displayName = {});
    ~X11DisplayService() override;

    void getShareableContent(ContentHandler handler) override;
    std::optional<DisplayID> mainDisplayID() override;
    std::optional<DisplayBounds> displayBounds(DisplayID display) override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;

private:
    // The live connection, opened on demand; null and `error` set on failure.
    XcbConnection* connection(std::string& error);
    std::optional<std::vector<X11Monitor>> monitorList(std::string& error);

    MainQueue& mainQueue_;
    std::string displayName_;
    std::unique_ptr<XcbConnection> connection_;
};

// Empty when the server has every extension the screen stream needs, else
// what is missing.
std::string missingCaptureExtension(const XcbConnection& connection);

}  // namespace deskling::platform::x11
