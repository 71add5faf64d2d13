#include "platform/frames/threaded_screen_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace deskling::platform::frames {

// Shared by the stream and its thread, which may outlive the stream when the
// stream is destroyed from inside one of its own callbacks.
struct ThreadedScreenStream::Control {
    std::atomic<bool> stop{false};
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Control() {
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }
};

ThreadedScreenStream::ThreadedScreenStream(Opener open) : open_(std::move(open)) {}

ThreadedScreenStream::~ThreadedScreenStream() { stopThread(); }

std::optional<CaptureError> ThreadedScreenStream::addStreamOutput(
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

void ThreadedScreenStream::startCapture(Completion completion) {
    std::optional<CaptureError> result;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            result = CaptureError{"The stream has already been started."};
        } else {
            started_ = true;
            std::string error;
            auto runner = open_(outputs_, error);
            auto control = std::make_shared<Control>();
            if (!runner) {
                result = CaptureError{error};
            } else if (control->wakeFd < 0) {
                result = CaptureError{"The stream could not set up its thread."};
            } else {
                control_ = control;
                thread_ = std::thread([runner = std::move(runner), control]() mutable {
                    runner->run(control->stop, control->wakeFd);
                    runner.reset();
                });
            }
        }
    }
    if (completion) {
        completion(std::move(result));
    }
}

void ThreadedScreenStream::stopCapture(Completion completion) {
    stopThread();
    if (completion) {
        completion(std::nullopt);
    }
}

void ThreadedScreenStream::stopThread() {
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

}  // namespace deskling::platform::frames
