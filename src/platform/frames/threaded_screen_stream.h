#pragma once

#include "platform/frames/stream_outputs.h"
#include "platform/screen_stream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace deskling::platform::frames {

// What a stream's capture thread runs: it produces frames until stopped or
// until the stream fails, which it reports to the stream's delegate itself.
class StreamRunner {
public:
    virtual ~StreamRunner() = default;
    virtual void run() = 0;
    // Makes run() return soon. Safe from any thread, also before run() starts.
    virtual void stop() = 0;
};

// A runner whose thread waits in poll(2): stop() makes wakeFd() readable, and
// the loop ends once it sees stopRequested().
class PollingStreamRunner : public StreamRunner {
public:
    PollingStreamRunner();
    ~PollingStreamRunner() override;
    PollingStreamRunner(const PollingStreamRunner&) = delete;
    PollingStreamRunner& operator=(const PollingStreamRunner&) = delete;

    void stop() override;

protected:
    [[nodiscard]] bool stopRequested() const { return stop_.load(); }
    // Readable once stop() was called; below 0 when it could not be made.
    [[nodiscard]] int wakeFd() const { return wakeFd_; }

    // What every runner checks and keeps before it opens anything of its own:
    // false with `error` set when the configuration cannot be streamed or the
    // wake-up descriptor could not be made.
    bool takeOn(const StreamConfiguration& configuration, std::vector<RegisteredOutput> outputs,
                std::weak_ptr<StreamDelegate> delegate, std::string& error);
    // Tells the delegate, if it is still there, that the stream ended.
    void fail(const std::string& description);

    StreamConfiguration configuration_;
    std::vector<RegisteredOutput> outputs_;
    std::weak_ptr<StreamDelegate> delegate_;

private:
    std::atomic<bool> stop_{false};
    int wakeFd_;
};

// A screen stream whose frames come from a runner on a thread of its own.
// Everything that can fail before the first frame happens in `open`, on the
// caller's thread, so that startCapture can report it.
class ThreadedScreenStream final : public ScreenStream {
public:
    using Opener = std::function<std::shared_ptr<StreamRunner>(
        std::vector<RegisteredOutput> outputs, std::string& error)>;

    explicit ThreadedScreenStream(Opener open);
    ~ThreadedScreenStream() override;

    std::optional<CaptureError> addStreamOutput(
        std::weak_ptr<StreamOutput> output, StreamOutputType type,
        std::shared_ptr<SerialQueue> sampleHandlerQueue) override;
    void startCapture(Completion completion) override;
    void stopCapture(Completion completion) override;

private:
    void stopThread();

    const Opener open_;
    std::mutex mutex_;
    std::vector<RegisteredOutput> outputs_;
    bool started_ = false;
    std::shared_ptr<StreamRunner> runner_;  // shared with its thread, which may outlive the stream
    std::thread thread_;
};

}  // namespace deskling::platform::frames
