#pragma once

#include "platform/displays.h"
#include "platform/main_queue.h"
#include "platform/x11/x11_monitors.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

// Displays are the X server's RandR monitors. Keeps one connection for the
// main thread and opens it again after the server went away.
//
// The screen-recording check is polled every second, so it never waits on the server:
// it looks only at what the open connection has already received, and when there is no
// usable connection it answers "not allowed" while one worker thread at a time opens a
// new connection (an unreachable TCP display can take minutes to fail) and hands it back
// through the main queue. The other calls connect on the spot, as they always did.
class X11DisplayService final : public DisplayService {
public:
    // `displayName` empty: $DISPLAY. The main queue must outlive this object.
    X11DisplayService(MainQueue& mainQueue, std::string displayName = {});
    // Does not wait for a connection attempt in progress: it is cut off from this object
    // and its connection is dropped when it ends.
    ~X11DisplayService() override;

    void getShareableContent(ContentHandler handler) override;
    std::optional<DisplayID> mainDisplayID() override;
    std::optional<DisplayBounds> displayBounds(DisplayID display) override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    AccessProblem screenCaptureProblem() override;

    // The name of the worker threads that open connections in the background.
    static constexpr const char* reconnectThreadName = "X11 reconnect";
    // How long construction waits for the first connection before answering "not allowed"
    // until the attempt succeeds.
    static constexpr std::chrono::milliseconds initialConnectWait{2000};

private:
    struct WorkerLink;

    // The live connection, opened on demand; null and `error` set on failure.
    XcbConnection* connection(std::string& error);
    std::optional<std::vector<X11Monitor>> monitorList(std::string& error);
    void startReconnect();
    void reconnected(std::shared_ptr<XcbConnection> opened);

    MainQueue& mainQueue_;
    std::string displayName_;
    std::shared_ptr<XcbConnection> connection_;
    std::shared_ptr<WorkerLink> workerLink_;  // shared with the reconnect worker
    bool reconnecting_ = false;
    // The monitors that displayBounds answers from, listed on that connection, until
    // RandR reports a change.
    std::optional<std::vector<X11Monitor>> boundsMonitors_;
    std::weak_ptr<XcbConnection> boundsListedOn_;
    bool monitorsChanged_ = false;
};

// Empty when the server has every extension the screen stream needs, else
// what is missing.
std::string missingCaptureExtension(const XcbConnection& connection);

}  // namespace deskling::platform::x11
