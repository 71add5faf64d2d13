#include "platform/wlroots/wlroots_display_service.h"

#include <utility>
#include <vector>

#include "platform/wlroots/output_displays.h"

namespace deskling::platform::wlroots {

WlrootsDisplayService::WlrootsDisplayService(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue), displayName_(displayOrEnvironment(std::move(displayName))) {
    std::string error;
    session_ = WaylandSession::open(displayName_, error);
}

WlrootsDisplayService::~WlrootsDisplayService() = default;

WaylandSession* WlrootsDisplayService::refreshed(std::string& error) {
    // A session that broke since the last call is only noticed by using it: then connect
    // once more, in case the compositor is back.
    if (session_ && !session_->roundtrip()) {
        session_.reset();
    }
    if (!session_) {
        session_ = WaylandSession::open(displayName_, error);
    }
    return session_.get();
}

void WlrootsDisplayService::getShareableContent(ContentHandler handler) {
    std::string error;
    ShareableContent content = displaysOf(refreshed(error), error);
    mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
        handler(std::move(content));
    });
}

std::optional<DisplayID> WlrootsDisplayService::mainDisplayID() {
    std::string error;
    return mainOutputOf(refreshed(error));
}

std::optional<DisplayBounds> WlrootsDisplayService::displayBounds(DisplayID display) {
    std::string error;
    return boundsOf(refreshed(error), display);
}

bool WlrootsDisplayService::preflightScreenCaptureAccess() {
    // Polled every second on the main thread: no round trip on a working connection.
    if (session_ && !session_->dispatchPending()) {
        session_.reset();
        lost_ = true;
    }
    if (!session_) {
        session_ = WaylandSession::open(displayName_, openError_, kPreflightConnectTimeoutMs);
        if (session_) lost_ = false;
    }
    return session_ && session_->missingForCapture().empty();
}

AccessProblem WlrootsDisplayService::screenCaptureProblem() {
    if (!session_) {
        return {lost_ || openError_.empty() ? std::string(AccessText::compositorNotAnswering)
                                            : openError_,
                true};
    }
    return {session_->missingForCapture(), false};
}

bool WlrootsDisplayService::requestScreenCaptureAccess() {
    // wlroots compositors grant screencopy to every client: there is nothing to ask.
    return preflightScreenCaptureAccess();
}

}  // namespace deskling::platform::wlroots
