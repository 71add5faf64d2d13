#include "platform/x11/x11_screen_stream.h"

#include "platform/frames/threaded_screen_stream.h"

#include <utility>

namespace deskling::platform::x11 {

X11ScreenCaptureService::X11ScreenCaptureService(std::string displayName, bool useSharedMemory,
                                                 std::shared_ptr<PointerNews> pointerNews)
    : options_{std::move(displayName), useSharedMemory, std::move(pointerNews)} {}

std::shared_ptr<ScreenStream> X11ScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<frames::ThreadedScreenStream>(
        [options = options_, filter, configuration, delegate = std::move(delegate)](
            std::vector<RegisteredOutput> outputs, std::string& error) {
            return StreamWorker::open(options, filter, configuration, std::move(outputs), delegate,
                                      error);
        });
}

}  // namespace deskling::platform::x11
