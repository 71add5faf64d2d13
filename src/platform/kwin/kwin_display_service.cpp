#include "platform/kwin/kwin_display_service.h"

#include <utility>
#include <vector>

namespace deskling::platform::kwin {

using wlroots::WaylandOutput;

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
    ShareableContent content;
    std::string error;
    if (KWinConnection* connection = refreshed(error)) {
        std::vector<Display> displays;
        for (const WaylandOutput& output : connection->session().outputs()) {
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

std::optional<DisplayID> KWinDisplayService::mainDisplayID() {
    std::string error;
    KWinConnection* connection = refreshed(error);
    if (connection == nullptr) return std::nullopt;
    for (const WaylandOutput& output : connection->session().outputs()) {
        if (output.haveLogical && output.x == 0 && output.y == 0) return output.globalName;
    }
    return std::nullopt;
}

std::optional<DisplayBounds> KWinDisplayService::displayBounds(DisplayID display) {
    std::string error;
    KWinConnection* connection = refreshed(error);
    const WaylandOutput* output = connection ? connection->session().findOutput(display) : nullptr;
    if (output == nullptr || !output->haveLogical) return std::nullopt;
    return DisplayBounds{double(output->x), double(output->y), double(output->logicalWidth),
                         double(output->logicalHeight)};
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
