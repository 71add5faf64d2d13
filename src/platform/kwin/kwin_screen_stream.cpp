#include "platform/kwin/kwin_screen_stream.h"

#include "platform/frames/frame_composer.h"
#include "platform/frames/threaded_screen_stream.h"
#include "platform/kwin/kwin_connection.h"
#include "platform/mutter/cast_end.h"
#include "platform/mutter/pipewire_worker.h"
#include "platform/translatable.h"
#include "zkde-screencast-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace deskling::platform::kwin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNodeDeadline = std::chrono::seconds(5);

const char* const kCastClosed =
    QT_TRANSLATE_NOOP("Deskling", "KDE Plasma stopped sharing the screen.");
const char* const kKWinGone =
    QT_TRANSLATE_NOOP("Deskling", "KDE Plasma (KWin) is no longer running.");

// The cast KWin made for one output: its node, and its end as KWin or a lost connection
// tells it.
class KWinCast final : public mutter::CastNode {
public:
    std::uint32_t nodeID() const override { return node_; }
    int addListener(std::function<void(const std::string&)> listener) override {
        return end_.addListener(std::move(listener));
    }
    void removeListener(int id) override { end_.removeListener(id); }
    void end(const std::string& reason) { end_.end(reason); }

    // What KWin answered the request with (on the thread that dispatches).
    std::optional<std::uint32_t> created;
    std::optional<std::string> failed;
    std::uint32_t node_ = 0;

private:
    mutter::CastEnd end_;
};

void streamClosed(void* data, zkde_screencast_stream_unstable_v1*) {
    static_cast<KWinCast*>(data)->end(kCastClosed);
}
void streamCreated(void* data, zkde_screencast_stream_unstable_v1*, std::uint32_t node) {
    static_cast<KWinCast*>(data)->created = node;
}
void streamFailed(void* data, zkde_screencast_stream_unstable_v1*, const char* error) {
    static_cast<KWinCast*>(data)->failed = error != nullptr ? error : "";
}
constexpr zkde_screencast_stream_unstable_v1_listener kStreamListener{streamClosed, streamCreated,
                                                                      streamFailed};

// One stream's capture thread: the PipeWire worker's loop, and beside it a watcher that
// dispatches the stream's Wayland connection, so that KWin closing the cast or going away
// ends the stream.
class KWinCastRunner final : public frames::StreamRunner {
public:
    static std::shared_ptr<KWinCastRunner> open(const std::string& displayName,
                                                const std::string& pipewireRemote,
                                                const ContentFilter& filter,
                                                const StreamConfiguration& configuration,
                                                std::vector<frames::RegisteredOutput> outputs,
                                                std::weak_ptr<StreamDelegate> delegate,
                                                std::string& error) {
        error = frames::configurationProblem(configuration);
        if (!error.empty()) return nullptr;
        std::shared_ptr<KWinCastRunner> runner(new KWinCastRunner());
        runner->connection_ = KWinConnection::open(displayName, error);
        if (!runner->connection_) return nullptr;
        KWinConnection& connection = *runner->connection_;
        if (connection.screencast() == nullptr) {
            error = connection.withheld();
            return nullptr;
        }
        const wlroots::WaylandOutput* output =
            connection.session().findOutput(filter.display.displayID);
        if (output == nullptr) {
            error = QT_TRANSLATE_NOOP("Deskling", "The display to capture is not available.");
            return nullptr;
        }
        // Metadata even for a stream without the cursor would cost nothing, but hidden
        // tells KWin not to follow the pointer at all.
        const std::uint32_t pointer = configuration.showsCursor
                                          ? ZKDE_SCREENCAST_UNSTABLE_V1_POINTER_METADATA
                                          : ZKDE_SCREENCAST_UNSTABLE_V1_POINTER_HIDDEN;
        runner->cast_ = std::make_shared<KWinCast>();
        runner->stream_ = zkde_screencast_unstable_v1_stream_output(connection.screencast(),
                                                                    output->output, pointer);
        zkde_screencast_stream_unstable_v1_add_listener(runner->stream_, &kStreamListener,
                                                        runner->cast_.get());
        const auto deadline = Clock::now() + kNodeDeadline;
        KWinCast& cast = *runner->cast_;
        while (!cast.created && !cast.failed && Clock::now() < deadline) {
            if (!connection.session().roundtrip(100)) {
                if (connection.session().broken()) break;
            }
        }
        if (cast.failed) {
            error = QT_TRANSLATE_NOOP("Deskling", "KDE Plasma refused to share the screen: ") +
                    *cast.failed;
            return nullptr;
        }
        if (!cast.created) {
            error = connection.session().broken()
                        ? std::string(kKWinGone)
                        : QT_TRANSLATE_NOOP(
                              "Deskling", "KDE Plasma did not offer the screen's stream in time.");
            return nullptr;
        }
        cast.node_ = *cast.created;

        mutter::PipeWireCast source;
        source.node = runner->cast_;
        source.pipewireRemote = pipewireRemote;
        source.desktop = "KDE Plasma";
        source.cursorMetadata = configuration.showsCursor;
        runner->worker_ = mutter::PipeWireWorker::open(
            std::move(source), configuration, std::move(outputs), std::move(delegate), error);
        if (!runner->worker_) return nullptr;
        runner->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (runner->wake_ < 0) {
            error =
                QT_TRANSLATE_NOOP("Deskling", "The screen stream could not set up its wake-up.");
            return nullptr;
        }
        return runner;
    }

    ~KWinCastRunner() override {
        if (watcher_.joinable()) watcher_.join();
        worker_.reset();
        if (stream_ != nullptr) {
            zkde_screencast_stream_unstable_v1_close(stream_);
            wl_display_flush(connection_->session().display());
        }
        connection_.reset();
        if (wake_ >= 0) ::close(wake_);
    }

    void run() override {
        watcher_ = std::thread([this] { watch(); });
        worker_->run();
        wakeWatcher();
        watcher_.join();
    }

    void stop() override {
        if (worker_) worker_->stop();
        wakeWatcher();
    }

private:
    KWinCastRunner() = default;

    void wakeWatcher() {
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        }
    }

    void watch() {
        wlroots::WaylandSession& session = connection_->session();
        while (true) {
            pollfd fds[2] = {{wl_display_get_fd(session.display()), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            if (!session.readAndDispatch()) {
                cast_->end(kKWinGone);
                return;
            }
        }
    }

    std::unique_ptr<KWinConnection> connection_;
    zkde_screencast_stream_unstable_v1* stream_ = nullptr;
    std::shared_ptr<KWinCast> cast_;
    std::shared_ptr<mutter::PipeWireWorker> worker_;
    int wake_ = -1;
    std::thread watcher_;
};

}  // namespace

KWinScreenCaptureService::KWinScreenCaptureService(std::string displayName,
                                                   std::string pipewireRemote)
    : displayName_(wlroots::displayOrEnvironment(std::move(displayName))),
      pipewireRemote_(std::move(pipewireRemote)) {}

std::shared_ptr<ScreenStream> KWinScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<frames::ThreadedScreenStream>(
        [displayName = displayName_, remote = pipewireRemote_, filter, configuration,
         delegate = std::move(delegate)](
            std::vector<frames::RegisteredOutput> outputs,
            std::string& error) -> std::shared_ptr<frames::StreamRunner> {
            return KWinCastRunner::open(displayName, remote, filter, configuration,
                                        std::move(outputs), delegate, error);
        });
}

}  // namespace deskling::platform::kwin
