// The screen-recording check of the X11 display service against X servers of the test's
// own: one it stops and starts again on the same display, and one that never answers.
#include "manual_queue.h"
#include "platform/x11/x11_display_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace deskling {
namespace {

using namespace std::chrono_literals;
using platform::x11::X11DisplayService;

// An Xvfb that can be stopped and started again on the same display number.
class Xvfb {
public:
    Xvfb() {
        number_ = 190;
        while (std::filesystem::exists("/tmp/.X" + std::to_string(number_) + "-lock") ||
               std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number_))) {
            ++number_;
        }
    }
    ~Xvfb() {
        stop();
        std::filesystem::remove(logPath());
    }

    [[nodiscard]] std::string displayName() const { return ":" + std::to_string(number_); }

    // Starts the server and waits until it takes clients; false when it does not (the
    // server's output then tells why).
    bool start() {
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            execlp("Xvfb", "Xvfb", displayName().c_str(), "-screen", "0", "640x480x24", "-noreset",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        // A busy machine can take a while to start a server; only a dead one ends the wait.
        for (int i = 0; i < 2400; ++i) {
            xcb_connection_t* c = xcb_connect(displayName().c_str(), nullptr);
            const bool up = xcb_connection_has_error(c) == 0;
            xcb_disconnect(c);
            if (up) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(25ms);
        }
        stop();
        return false;
    }

    [[nodiscard]] std::string log() const {
        std::ifstream file(logPath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    [[nodiscard]] std::string logPath() const {
        return "/tmp/deskling-xvfb-" + std::to_string(getpid()) + "-" + std::to_string(number_) +
               ".log";
    }

    int number_ = 0;
    pid_t pid_ = -1;
};

// How many reconnect workers this process runs now.
int reconnectWorkers() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == X11DisplayService::reconnectThreadName ? 1 : 0;
    }
    return count;
}

// Waits until `done` holds; the bound only ends a wait that failed.
bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Pumps the main queue until `done` holds.
bool waitFor(testing::ManualQueue& queue, const std::function<bool()>& done) {
    return waitUntil([&] {
        queue.runUntilIdle();
        return done();
    });
}

TEST(DisplayServiceReconnect, PreflightAnswersAtOnceAndRecoversWhenTheServerReturns) {
    Xvfb server;
    ASSERT_TRUE(server.start()) << "could not start Xvfb on " << server.displayName() << ": "
                                << server.log();
    testing::ManualQueue queue;
    X11DisplayService displays(queue, server.displayName());

    // A reachable server is connected while the service is made.
    EXPECT_TRUE(displays.preflightScreenCaptureAccess());
    EXPECT_TRUE(displays.requestScreenCaptureAccess());
    EXPECT_TRUE(displays.mainDisplayID().has_value()) << "the delivered connection lists monitors";
    EXPECT_EQ(displays.screenCaptureProblem(), platform::AccessProblem{});

    server.stop();
    EXPECT_FALSE(displays.preflightScreenCaptureAccess());
    EXPECT_FALSE(displays.requestScreenCaptureAccess());
    // A lost server is worth another try: it may come back.
    EXPECT_EQ(displays.screenCaptureProblem(),
              (platform::AccessProblem{platform::AccessText::xServerUnreachable, true}));
    // Failed attempts end and are followed by new ones, never more than one at a time.
    for (int i = 0; i < 20; ++i) {
        queue.runUntilIdle();
        EXPECT_FALSE(displays.preflightScreenCaptureAccess());
        EXPECT_LE(reconnectWorkers(), 1);
        std::this_thread::sleep_for(5ms);
    }

    ASSERT_TRUE(server.start()) << "could not start Xvfb again on " << server.displayName() << ": "
                                << server.log();
    ASSERT_TRUE(waitFor(queue, [&] {
        EXPECT_LE(reconnectWorkers(), 1);
        return displays.preflightScreenCaptureAccess();
    }));
    EXPECT_TRUE(displays.displayBounds(*displays.mainDisplayID()).has_value());
}

// A display whose server accepts the connection and never says a word: connecting to it
// blocks for as long as the peer stays silent.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int display = 100; fd_ >= 0 && display < 200; ++display) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd_, 8) == 0) {
                name_ = "127.0.0.1:" + std::to_string(display);
                return;
            }
        }
    }
    ~SilentServer() { close(); }
    [[nodiscard]] const std::string& displayName() const { return name_; }
    // Resets the connections waiting to be accepted: a stuck connect then fails.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string name_;
};

TEST(DisplayServiceReconnect, AnUnansweringServerNeitherBlocksTheCheckNorOutlivesTheService) {
    SilentServer silent;
    ASSERT_FALSE(silent.displayName().empty()) << "no free TCP port for a display";
    ASSERT_TRUE(waitUntil([] { return reconnectWorkers() == 0; }));
    testing::ManualQueue queue;
    {
        X11DisplayService displays(queue, silent.displayName());
        // Each answer comes back while the one attempt is stuck in the connect.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(displays.preflightScreenCaptureAccess());
        }
        EXPECT_EQ(reconnectWorkers(), 1);
    }  // destroyed with the attempt still in progress

    silent.close();
    ASSERT_TRUE(waitUntil([] { return reconnectWorkers() == 0; }));
    EXPECT_EQ(queue.pendingCount(), 0u) << "the worker reported to a service that was gone";
}

}  // namespace
}  // namespace deskling
