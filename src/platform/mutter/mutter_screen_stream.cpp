#include "platform/mutter/mutter_screen_stream.h"

#include "platform/frames/frame_composer.h"
#include "platform/frames/threaded_screen_stream.h"
#include "platform/mutter/pipewire_worker.h"

#include <utility>

namespace deskling::platform::mutter {
namespace {

// A running stream counts for the desktop, which ends the session once none runs.
class CountedWorker final : public frames::StreamRunner {
public:
    CountedWorker(std::shared_ptr<MutterDesktop> desktop, std::shared_ptr<PipeWireWorker> worker)
        : desktop_(std::move(desktop)), worker_(std::move(worker)) {
        desktop_->streamStarted();
    }
    ~CountedWorker() override { desktop_->streamStopped(); }

    void run() override { worker_->run(); }
    void stop() override { worker_->stop(); }

private:
    std::shared_ptr<MutterDesktop> desktop_;
    std::shared_ptr<PipeWireWorker> worker_;
};

}  // namespace

MutterScreenCaptureService::MutterScreenCaptureService(std::shared_ptr<MutterDesktop> desktop)
    : desktop_(std::move(desktop)) {}

std::shared_ptr<ScreenStream> MutterScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<frames::ThreadedScreenStream>(
        [desktop = desktop_, filter, configuration, delegate = std::move(delegate)](
            std::vector<frames::RegisteredOutput> outputs,
            std::string& error) -> std::shared_ptr<frames::StreamRunner> {
            error = frames::configurationProblem(configuration);
            if (!error.empty()) return nullptr;
            auto session =
                desktop->sessionFor(filter.display.displayID, configuration.showsCursor, error);
            if (!session) return nullptr;
            auto worker = PipeWireWorker::open(desktop, session, configuration,
                                               std::move(outputs), delegate, error);
            if (!worker) return nullptr;
            return std::make_shared<CountedWorker>(desktop, std::move(worker));
        });
}

}  // namespace deskling::platform::mutter
