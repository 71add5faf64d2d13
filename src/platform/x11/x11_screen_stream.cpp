#include "platform/x11/x11_screen_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace deskling::platform::x11 {

// Shared by the stream and its grabber thread, which may outlive the stream
// when the stream is destroyed from inside one of its own callbacks.
struct X11ScreenStream::Control {
    std::atomic<bool> stop{false};
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Control() {
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }
};

X11ScreenCaptureService::X11ScreenCaptureService(std::string displayName, bool useSharedMemory)
    : options_{std::move(displayName), useSharedMemory} {}

std::shared_ptr<ScreenStream> X11ScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<X11ScreenStream>(options_, filter, configuration, std::move(delegate));
}

X11ScreenStream::X11ScreenStream(StreamWorker::Options options, ContentFilter filter,
                                 StreamConfiguration configuration,
                                 std::weak_ptr<StreamDelegate> delegate)
    : options_(std::move(options)),
      filter_(std::move(filter)),
      configuration_(configuration),
      delegate_(std::move(delegate)) {}

X11ScreenStream::~X11ScreenStream() { stopThread(); }

std::optional<CaptureError> X11ScreenStream::addStreamOutput(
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

void X11ScreenStream::startCapture(Completion completion) {
    std::optional<CaptureError> result;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            result = CaptureError{"The stream has already been started."};
        } else {
            started_ = true;
            std::string error;
            auto worker =
                StreamWorker::open(options_, filter_, configuration_, outputs_, delegate_, error);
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
            }
        }
    }
    if (completion) {
        completion(std::move(result));
    }
}

void X11ScreenStream::stopCapture(Completion completion) {
    stopThread();
    if (completion) {
        completion(std::nullopt);
    }
}

void X11ScreenStream::stopThread() {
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

}  // namespace deskling::platform::x11
