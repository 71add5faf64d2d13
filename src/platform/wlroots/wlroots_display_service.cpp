#include "platform/wlroots/wlroots_display_service.h"

#include <utility>
#include <vector>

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
    ShareableContent content;
    std::string error;
    if (WaylandSession* session = refreshed(error)) {
        std::vector<Display> displays;
        for (const WaylandOutput& output : session->outputs()) {
            if (output.pixelWidth() > 0 && output.pixelHeight() > 0) {
                displays.push_back({output.globalName, output.pixelWidth(), output.pixelHeight()});
            }
        }
        content = std::move(displays);
    } else {
        content = CaptureError{error};
    }
    mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
        handler(std::move(content));
    });
}

std::optional<DisplayID> WlrootsDisplayService::mainDisplayID() {
    std::string error;
    WaylandSession* session = refreshed(error);
    if (session == nullptr) {
        return std::nullopt;
    }
    for (const WaylandOutput& output : session->outputs()) {
        if (output.haveLogical && output.x == 0 && output.y == 0) {
            return output.globalName;
        }
    }
    return std::nullopt;
}

std::optional<DisplayBounds> WlrootsDisplayService::displayBounds(DisplayID display) {
    std::string error;
    WaylandSession* session = refreshed(error);
    const WaylandOutput* output = session ? session->findOutput(display) : nullptr;
    if (output == nullptr || !output->haveLogical) {
        return std::nullopt;
    }
    return DisplayBounds{double(output->x), double(output->y), double(output->logicalWidth),
                         double(output->logicalHeight)};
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
