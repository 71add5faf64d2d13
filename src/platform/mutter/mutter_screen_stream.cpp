#include "platform/mutter/mutter_screen_stream.h"

#include "platform/frames/frame_composer.h"
#include "platform/mutter/pipewire_worker.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace deskling::platform::mutter {

MutterScreenCaptureService::MutterScreenCaptureService(std::shared_ptr<MutterDesktop> desktop)
    : desktop_(std::move(desktop)) {}

std::shared_ptr<ScreenStream> MutterScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<MutterScreenStream>(desktop_, filter, configuration,
                                                std::move(delegate));
}

MutterScreenStream::MutterScreenStream(std::shared_ptr<MutterDesktop> desktop,
                                       ContentFilter filter, StreamConfiguration configuration,
                                       std::weak_ptr<StreamDelegate> delegate)
    : desktop_(std::move(desktop)),
      filter_(std::move(filter)),
      configuration_(configuration),
      delegate_(std::move(delegate)) {}

MutterScreenStream::~MutterScreenStream() { stopThread(); }

std::optional<CaptureError> MutterScreenStream::addStreamOutput(
    std::weak_ptr<StreamOutput> output, StreamOutputType type,
    std::shared_ptr<SerialQueue> sampleHandlerQueue) {
    if (type != StreamOutputType::screen) {
        return CaptureError{"This stream captures no audio."};
    }
    if (!sampleHandlerQueue) {
        return CaptureError{"A stream output needs a queue."};
    }
    std::lock_guard lock(mutex_);
    if (started_) {
        return CaptureError{"Outputs must be added before the stream starts."};
    }
    outputs_.push_back({std::move(output), type, std::move(sampleHandlerQueue)});
    return std::nullopt;
}

void MutterScreenStream::startCapture(Completion completion) {
    std::optional<CaptureError> result;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            result = CaptureError{"The stream has already been started."};
        } else {
            started_ = true;
            std::string error = frames::configurationProblem(configuration_);
            std::shared_ptr<RemoteSession> session;
            if (error.empty()) {
                session = desktop_->sessionFor(filter_.display.displayID,
                                               configuration_.showsCursor, error);
            }
            std::shared_ptr<PipeWireWorker> worker;
            if (session) {
                worker = PipeWireWorker::open(desktop_, session, configuration_,
                                              outputs_, delegate_, error);
            }
            if (!worker) {
                result = CaptureError{error};
            } else {
                try {
                    thread_ = std::thread([worker] { worker->run(); });
                    pthread_setname_np(thread_.native_handle(), "Mutter stream");
                    worker_ = std::move(worker);
                    desktop_->streamStarted();
                } catch (const std::system_error&) {
                    result = CaptureError{"The stream could not set up its thread."};
                }
            }
        }
    }
    if (completion) {
        completion(std::move(result));
    }
}

void MutterScreenStream::stopCapture(Completion completion) {
    stopThread();
    if (completion) {
        completion(std::nullopt);
    }
}

void MutterScreenStream::stopThread() {
    std::thread thread;
    std::shared_ptr<PipeWireWorker> worker;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        worker = std::move(worker_);
    }
    if (!worker) {
        return;
    }
    worker->stop();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // called from the stream's own callback: the thread ends by itself
        } else {
            thread.join();
        }
    }
    desktop_->streamStopped();
}

}  // namespace deskling::platform::mutter
