#include "platform/wlroots/wlroots_screen_stream.h"

#include "platform/wlroots/screencopy_worker.h"
#include "platform/wlroots/wayland_session.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace deskling::platform::wlroots {

// Shared by the stream and its capture thread, which may outlive the stream
// when the stream is destroyed from inside one of its own callbacks.
struct WlrootsScreenStream::Control {
    std::atomic<bool> stop{false};
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Control() {
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }
};

WlrootsScreenCaptureService::WlrootsScreenCaptureService(std::string displayName)
    : displayName_(displayOrEnvironment(std::move(displayName))) {}

std::shared_ptr<ScreenStream> WlrootsScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<WlrootsScreenStream>(displayName_, filter, configuration,
                                                 std::move(delegate));
}

WlrootsScreenStream::WlrootsScreenStream(std::string displayName, ContentFilter filter,
                                         StreamConfiguration configuration,
                                         std::weak_ptr<StreamDelegate> delegate)
    : displayName_(std::move(displayName)),
      filter_(std::move(filter)),
      configuration_(configuration),
      delegate_(std::move(delegate)) {}

WlrootsScreenStream::~WlrootsScreenStream() { stopThread(); }

std::optional<CaptureError> WlrootsScreenStream::addStreamOutput(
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

void WlrootsScreenStream::startCapture(Completion completion) {
    std::optional<CaptureError> result;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            result = CaptureError{"The stream has already been started."};
        } else {
            started_ = true;
            std::string error;
            auto worker = ScreencopyWorker::open(displayName_, filter_, configuration_, outputs_,
                                                 delegate_, error);
            auto control = std::make_shared<Control>();
            if (!worker) {
                result = CaptureError{error};
            } else if (control->wakeFd < 0) {
                result = CaptureError{"The stream could not set up its thread."};
            } else {
                control_ = control;
                thread_ = std::thread([worker = std::move(worker), control]() mutable {
                    worker->run(control->stop, control->wakeFd);
                    worker.reset();
                });
                pthread_setname_np(thread_.native_handle(), "wlr screencopy");
            }
        }
    }
    if (completion) {
        completion(std::move(result));
    }
}

void WlrootsScreenStream::stopCapture(Completion completion) {
    stopThread();
    if (completion) {
        completion(std::nullopt);
    }
}

void WlrootsScreenStream::stopThread() {
    std::thread thread;
    std::shared_ptr<Control> control;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        control = std::move(control_);
    }
    if (!control) {
        return;
    }
    control->stop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(control->wakeFd, &one, sizeof one);
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // called from the stream's own callback: the thread ends by itself
    } else {
        thread.join();
    }
}

}  // namespace deskling::platform::wlroots
