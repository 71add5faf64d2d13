#include "platform/frames/threaded_screen_stream.h"

#include "platform/frames/frame_composer.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::frames {

PollingStreamRunner::PollingStreamRunner() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollingStreamRunner::~PollingStreamRunner() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

bool PollingStreamRunner::takeOn(const StreamConfiguration& configuration,
                                 std::vector<RegisteredOutput> outputs,
                                 std::weak_ptr<StreamDelegate> delegate, std::string& error) {
    error = configurationProblem(configuration);
    if (!error.empty()) {
        return false;
    }
    if (wakeFd_ < 0) {
        error = QT_TRANSLATE_NOOP("Deskling", "The stream could not set up its thread.");
        return false;
    }
    configuration_ = configuration;
    outputs_ = std::move(outputs);
    delegate_ = std::move(delegate);
    return true;
}

void PollingStreamRunner::fail(const std::string& description) {
    if (auto delegate = delegate_.lock()) {
        delegate->didStopWithError(CaptureError{description});
    }
}

void PollingStreamRunner::stop() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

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
            if (!runner) {
                result = CaptureError{error};
            } else {
                try {
                    thread_ = std::thread([runner] { runner->run(); });
                    pthread_setname_np(thread_.native_handle(), "screen stream");
                    runner_ = std::move(runner);
                } catch (const std::system_error&) {
                    result = CaptureError{
                        QT_TRANSLATE_NOOP("Deskling", "The stream could not set up its thread.")};
                }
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
    std::shared_ptr<StreamRunner> runner;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        runner = std::move(runner_);
    }
    if (!runner) {
        return;
    }
    runner->stop();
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
