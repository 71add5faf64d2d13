#pragma once

// Fakes for every service the host reaches the system through. Each records what the
// host asked of it and answers what the test set.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_connection.h"
#include "host/host_services.h"
#include "platform/application_events.h"
#include "platform/displays.h"
#include "platform/input_events.h"
#include "platform/network.h"
#include "platform/screen_stream.h"
#include "platform/serial_queue.h"
#include "platform/workspace.h"

namespace deskling::testing {

class FakeListener final : public platform::Listener {
public:
    std::optional<platform::ServiceDescription> service;
    ServiceRegistrationHandler registrationHandler;
    StateHandler stateHandler;
    NewConnectionHandler connectionHandler;
    bool started = false;
    bool cancelled = false;
    std::optional<std::uint16_t> boundPort;
    // What moveToPort answers; without it the move succeeds and the port is bound.
    std::optional<platform::NetworkError> moveFailure;
    std::vector<std::uint16_t> moves;

    void setService(std::optional<platform::ServiceDescription> s) override {
        service = std::move(s);
    }
    void setServiceRegistrationUpdateHandler(ServiceRegistrationHandler h) override {
        registrationHandler = std::move(h);
    }
    void setStateUpdateHandler(StateHandler h) override { stateHandler = std::move(h); }
    void setNewConnectionHandler(NewConnectionHandler h) override {
        connectionHandler = std::move(h);
    }
    void start(platform::MainQueue&) override { started = true; }
    void cancel() override { cancelled = true; }
    std::optional<std::uint16_t> port() const override { return boundPort; }
    std::optional<platform::NetworkError> moveToPort(std::uint16_t port) override {
        moves.push_back(port);
        if (moveFailure) return moveFailure;
        boundPort = port == 0 ? std::uint16_t{40000} : port;
        return std::nullopt;
    }

    // What the platform would report; handlers removed by the host see nothing.
    void report(platform::ListenerState state, std::optional<platform::NetworkError> error = {}) {
        if (stateHandler) stateHandler(state, error);
    }
    void registered(const std::string& name, platform::ServiceRegistrationChange change =
                                                 platform::ServiceRegistrationChange::add) {
        if (registrationHandler) registrationHandler(change, {name, "_ferrowick._tcp", "local."});
    }
    // Offers a new connection; without a handler it is cancelled as the platform does.
    std::shared_ptr<FakeConnection> offer() {
        auto connection = std::make_shared<FakeConnection>();
        if (connectionHandler) {
            connectionHandler(connection);
        } else {
            connection->cancelCount++;
        }
        return connection;
    }
};

class FakeNetwork final : public platform::Network {
public:
    std::vector<std::shared_ptr<FakeListener>> listeners;
    std::vector<platform::NetworkParameters> parameters;
    std::vector<std::uint16_t> ports;
    std::optional<std::string> failure;

    using Network::makeListener;
    std::shared_ptr<platform::Listener> makeListener(const platform::NetworkParameters& p,
                                                     std::uint16_t port) override {
        if (failure) throw platform::NetworkError(*failure);
        parameters.push_back(p);
        ports.push_back(port);
        listeners.push_back(std::make_shared<FakeListener>());
        return listeners.back();
    }
    std::shared_ptr<platform::Connection> makeConnection(
        const std::string&, std::uint16_t, const platform::NetworkParameters&) override {
        throw platform::NetworkError("not in these tests");
    }
    FakeListener& last() { return *listeners.back(); }
};

// Answers checks when the test says so.
class FakeFirewallProbe final : public platform::FirewallProbe {
public:
    struct Check {
        std::uint16_t port;
        Handler handler;
    };
    std::vector<Check> checks;

    void check(std::uint16_t port, Handler handler) override {
        checks.push_back({port, std::move(handler)});
    }
};

class FakeDisplayService final : public platform::DisplayService {
public:
    explicit FakeDisplayService(platform::MainQueue& queue) : queue_(queue) {}

    platform::ShareableContent content = std::vector<platform::Display>{{1, 1440, 900}};
    std::optional<platform::DisplayID> mainID = 1;
    std::map<platform::DisplayID, platform::DisplayBounds> bounds{{1, {0, 0, 1440, 900}}};
    bool screenAllowed = true;
    bool requestGrants = false;
    int contentRequests = 0;
    int screenRequests = 0;
    std::string notice;  // said before listing (a desktop that asks in its own dialog)

    void getShareableContent(ContentHandler handler) override {
        ++contentRequests;
        queue_.post(
            [handler = std::move(handler), c = content]() mutable { handler(std::move(c)); });
    }
    std::string listingNotice() override { return notice; }
    std::optional<platform::DisplayID> mainDisplayID() override { return mainID; }
    std::optional<platform::DisplayBounds> displayBounds(platform::DisplayID id) override {
        auto found = bounds.find(id);
        if (found == bounds.end()) return std::nullopt;
        return found->second;
    }
    bool preflightScreenCaptureAccess() override { return screenAllowed; }
    bool requestScreenCaptureAccess() override {
        ++screenRequests;
        if (requestGrants) screenAllowed = true;
        return screenAllowed;
    }
    platform::AccessProblem problem;  // what the backend says stands in the way
    platform::AccessProblem screenCaptureProblem() override { return problem; }

private:
    platform::MainQueue& queue_;
};

// A stream whose start the test completes; frames are handed to the capture directly.
// Holds whoever passes until it is opened, from any thread.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class FakeStream final : public platform::ScreenStream {
public:
    std::weak_ptr<platform::StreamOutput> output;
    std::optional<platform::CaptureError> startFailure;
    bool holdStart = false;
    Completion pendingStart;
    int starts = 0;
    int stops = 0;

    std::optional<platform::CaptureError> addStreamOutput(
        std::weak_ptr<platform::StreamOutput> o, platform::StreamOutputType,
        std::shared_ptr<platform::SerialQueue>) override {
        output = std::move(o);
        return std::nullopt;
    }
    void startCapture(Completion completion) override {
        ++starts;
        if (holdStart) {
            pendingStart = std::move(completion);
        } else {
            completion(startFailure);
        }
    }
    void stopCapture(Completion completion) override {
        ++stops;
        if (stopGate) stopGate->pass();
        completion(std::nullopt);
    }
    // Set, a stop blocks until the gate opens, as it does on a frozen display server.
    std::shared_ptr<Gate> stopGate;
    // Encodes a small grey frame right here; the JPEG reaches the host through the main queue.
    void deliverFrame(std::uint8_t shade = 0x70) {
        std::vector<std::uint8_t> memory(16 * 8 * 4, shade);
        platform::SampleBuffer sample;
        sample.valid = true;
        sample.status = platform::FrameStatus::complete;
        sample.imageBuffer = std::make_shared<platform::PixelBuffer>(
            platform::PixelBuffer{16, 8, 64, platform::PixelFormat::bgra, memory.data()});
        if (auto o = output.lock())
            o->didOutputSampleBuffer(sample, platform::StreamOutputType::screen);
    }
};

class FakeCaptureService final : public platform::ScreenCaptureService {
public:
    std::vector<std::shared_ptr<FakeStream>> streams;
    std::vector<platform::StreamConfiguration> configurations;
    std::vector<std::weak_ptr<platform::StreamDelegate>> delegates;
    std::optional<platform::CaptureError> nextStartFailure;
    bool holdStarts = false;

    std::shared_ptr<platform::ScreenStream> makeStream(
        const platform::ContentFilter&, const platform::StreamConfiguration& c,
        std::weak_ptr<platform::StreamDelegate> d) override {
        auto stream = std::make_shared<FakeStream>();
        stream->startFailure = nextStartFailure;
        stream->holdStart = holdStarts;
        streams.push_back(stream);
        configurations.push_back(c);
        delegates.push_back(std::move(d));
        return stream;
    }
    FakeStream& last() { return *streams.back(); }
};

class FakeInputEvents final : public platform::InputEvents {
public:
    std::vector<platform::InputEvent> posted;
    std::optional<platform::EventPoint> pointer = platform::EventPoint{100, 100};
    bool allowed = true;
    bool requestGrants = false;
    int requests = 0;
    double interval = 0.5;
    bool failCreation = false;

    std::unique_ptr<platform::InputEvent> createMouseEvent(platform::InputEventType type,
                                                           platform::EventPoint location,
                                                           platform::MouseButton button) override {
        if (failCreation) return nullptr;
        return std::make_unique<platform::InputEvent>(
            platform::InputEvent::mouse(type, location, button));
    }
    std::unique_ptr<platform::InputEvent> createScrollWheelEvent(platform::ScrollUnit unit,
                                                                 std::uint32_t count,
                                                                 std::int32_t w1, std::int32_t w2,
                                                                 std::int32_t w3) override {
        if (failCreation) return nullptr;
        return std::make_unique<platform::InputEvent>(
            platform::InputEvent::scrollWheel(unit, count, w1, w2, w3));
    }
    std::unique_ptr<platform::InputEvent> createKeyboardEvent(std::uint16_t key,
                                                              bool down) override {
        if (failCreation) return nullptr;
        return std::make_unique<platform::InputEvent>(platform::InputEvent::keyboard(key, down));
    }
    void post(const platform::InputEvent& event) override {
        posted.push_back(event);
        using T = platform::InputEventType;
        if (event.type() == T::mouseMoved || event.type() == T::leftMouseDragged) {
            pointer = event.location();
        }
    }
    std::optional<platform::EventPoint> pointerLocation() override { return pointer; }
    bool preflightPostEventAccess() override { return allowed; }
    bool requestPostEventAccess() override {
        ++requests;
        if (requestGrants) allowed = true;
        return allowed;
    }
    platform::AccessProblem problem;  // what the backend says stands in the way
    platform::AccessProblem postEventProblem() override { return problem; }
    double doubleClickInterval() override { return interval; }
};

class FakeWorkspace final : public platform::Workspace {
public:
    std::vector<std::string> openedURLs;
    std::vector<std::string> revealed;
    std::string computerName = "Studio";
    bool newerSystem = false;
    std::optional<std::string> privacyPrefix;

    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    void revealInFileManager(const std::string& path) override { revealed.push_back(path); }
    std::string runningExecutablePath() const override { return "/opt/deskling/deskling-host"; }
    std::string localizedComputerName() const override { return computerName; }
    bool isOperatingSystemAtLeast(int major, int) const override {
        return newerSystem && major <= 27;
    }
    std::optional<std::string> privacySettingsAddressPrefix() const override {
        return privacyPrefix;
    }
};

class FakeApplicationEvents final : public platform::ApplicationEvents {
public:
    bool running = false;

    class Token final : public platform::ObserverToken {
    public:
        Token(FakeApplicationEvents& owner, int id) : owner_(owner), id_(id) {}
        ~Token() override { owner_.observers_.erase(id_); }

    private:
        FakeApplicationEvents& owner_;
        int id_;
    };

    std::unique_ptr<platform::ObserverToken> addObserver(platform::ApplicationEvent event,
                                                         Handler handler) override {
        observers_[++lastId_] = {event, std::move(handler)};
        return std::make_unique<Token>(*this, lastId_);
    }
    bool isRunning() const override { return running; }

    void send(platform::ApplicationEvent event) {
        auto copy = observers_;
        for (auto& [id, entry] : copy) {
            if (entry.first == event && observers_.count(id)) entry.second();
        }
    }
    std::size_t observerCount() const { return observers_.size(); }

private:
    std::map<int, std::pair<platform::ApplicationEvent, Handler>> observers_;
    int lastId_ = 0;
};

class FakeWindow final : public HostWindowPresenting {
public:
    struct State {
        int created = 0;
        int presented = 0;
        bool visible = true;
    };
    explicit FakeWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void present() override { ++state_->presented; }
    bool isWindowVisible() const override { return state_->visible; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace deskling::testing
