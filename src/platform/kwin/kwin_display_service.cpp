#include "platform/kwin/kwin_display_service.h"

#include <utility>
#include <vector>

#include "platform/wlroots/output_displays.h"

namespace deskling::platform::kwin {

KWinDisplayService::KWinDisplayService(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue), displayName_(wlroots::displayOrEnvironment(std::move(displayName))) {
    connection_ = KWinConnection::open(displayName_, openError_);
}

KWinDisplayService::~KWinDisplayService() = default;

KWinConnection* KWinDisplayService::refreshed(std::string& error) {
    // A connection that broke since the last call is only noticed by using it.
    if (connection_ && !connection_->session().roundtrip()) connection_.reset();
    if (!connection_) connection_ = KWinConnection::open(displayName_, error);
    return connection_.get();
}

void KWinDisplayService::getShareableContent(ContentHandler handler) {
    std::string error;
    ShareableContent content = wlroots::displaysOf(session(error), error);
    mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
        handler(std::move(content));
    });
}

std::optional<DisplayID> KWinDisplayService::mainDisplayID() {
    std::string error;
    return wlroots::mainOutputOf(session(error));
}

std::optional<DisplayBounds> KWinDisplayService::displayBounds(DisplayID display) {
    std::string error;
    return wlroots::boundsOf(session(error), display);
}

const wlroots::WaylandSession* KWinDisplayService::session(std::string& error) {
    KWinConnection* connection = refreshed(error);
    return connection ? &connection->session() : nullptr;
}

bool KWinDisplayService::preflightScreenCaptureAccess() {
    // Polled every second on the main thread: no round trip on a working connection.
    if (connection_ && !connection_->session().dispatchPending()) {
        connection_.reset();
        lost_ = true;
    }
    if (!connection_) {
        connection_ = KWinConnection::open(displayName_, openError_, kPreflightConnectTimeoutMs);
        if (connection_) lost_ = false;
    }
    return connection_ && connection_->screencast() != nullptr;
}

bool KWinDisplayService::requestScreenCaptureAccess() {
    connection_.reset();
    return preflightScreenCaptureAccess();
}

AccessProblem KWinDisplayService::screenCaptureProblem() {
    if (!connection_) {
        return {lost_ || openError_.empty() ? std::string(AccessText::compositorNotAnswering)
                                            : openError_,
                true};
    }
    if (connection_->screencast() != nullptr) return {};
    // The desktop file can be put right while the host runs: asking again connects anew.
    return {connection_->withheld(), true};
}

}  // namespace deskling::platform::kwin
