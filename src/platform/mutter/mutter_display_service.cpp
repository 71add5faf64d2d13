#include "platform/mutter/mutter_display_service.h"

#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::mutter {

MutterDisplayService::MutterDisplayService(MainQueue& mainQueue,
                                           std::shared_ptr<MutterDesktop> desktop)
    : mainQueue_(mainQueue), desktop_(std::move(desktop)) {}

void MutterDisplayService::getShareableContent(ContentHandler handler) {
    ShareableContent content;
    auto monitors = desktop_->answering() ? desktop_->monitors() : std::nullopt;
    if (monitors) {
        std::vector<Display> displays;
        for (const MutterMonitor& m : *monitors) {
            displays.push_back({m.displayID, m.pixelWidth, m.pixelHeight});
        }
        content = std::move(displays);
    } else {
        content =
            CaptureError{QT_TRANSLATE_NOOP("Deskling", "GNOME's displays could not be listed.")};
    }
    mainQueue_.post([handler = std::move(handler), content = std::move(content)]() mutable {
        handler(std::move(content));
    });
}

std::optional<DisplayID> MutterDisplayService::mainDisplayID() {
    auto monitors = desktop_->monitors();
    auto main = monitors ? mainMonitor(*monitors) : std::nullopt;
    return main ? std::optional<DisplayID>(main->displayID) : std::nullopt;
}

std::optional<DisplayBounds> MutterDisplayService::displayBounds(DisplayID display) {
    auto monitors = desktop_->monitors();
    auto m = monitors ? findMonitor(*monitors, display) : std::nullopt;
    if (!m) return std::nullopt;
    return DisplayBounds{double(m->x), double(m->y), double(m->logicalWidth),
                         double(m->logicalHeight)};
}

bool MutterDisplayService::preflightScreenCaptureAccess() { return desktop_->grantsSessions(); }

bool MutterDisplayService::requestScreenCaptureAccess() {
    // GNOME asks nothing before a session: asking again is making the next one anew.
    desktop_->forgetRefusal();
    return desktop_->grantsSessions();
}

AccessProblem MutterDisplayService::screenCaptureProblem() { return desktop_->problem(); }

}  // namespace deskling::platform::mutter
