#include "platform/wlroots/wlroots_screen_stream.h"

#include "platform/frames/threaded_screen_stream.h"
#include "platform/wlroots/screencopy_worker.h"
#include "platform/wlroots/wayland_session.h"

#include <utility>

namespace deskling::platform::wlroots {

WlrootsScreenCaptureService::WlrootsScreenCaptureService(std::string displayName)
    : displayName_(displayOrEnvironment(std::move(displayName))) {}

std::shared_ptr<ScreenStream> WlrootsScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<frames::ThreadedScreenStream>(
        [displayName = displayName_, filter, configuration, delegate = std::move(delegate)](
            std::vector<frames::RegisteredOutput> outputs, std::string& error) {
            return ScreencopyWorker::open(displayName, filter, configuration, std::move(outputs),
                                          delegate, error);
        });
}

}  // namespace deskling::platform::wlroots
