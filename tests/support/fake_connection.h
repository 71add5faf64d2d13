#pragma once

#include "platform/network.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace deskling::testing {

// A platform connection driven by the test: it records what PeerConnection asks for, and the
// test reports states and completes reads. Writes of a started connection are handed on at once
// (completed on the queue), as to a peer that reads, unless `holdSends` keeps their completions
// for the test. Like the real one, cancel() reports `cancelled` on the queue to whichever handler
// is installed when it runs.
class FakeConnection final : public platform::Connection,
                             public std::enable_shared_from_this<FakeConnection> {
public:
    struct Receive {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
    };
    struct Send {
        std::vector<std::uint8_t> content;
        SendCompletion completion;
    };

    void setStateUpdateHandler(StateHandler handler) override { stateHandler = std::move(handler); }
    void start(platform::MainQueue& startedOn) override {
        ++startCount;
        queue = &startedOn;
    }
    void cancel() override {
        ++cancelCount;
        if (!queue) return;  // never started: never reports anything
        queue->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->report(platform::ConnectionState::cancelled);
        });
    }
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override {
        receives.push_back({minimum, maximum, std::move(completion)});
    }
    void send(std::vector<std::uint8_t> content, SendCompletion completion) override {
        if (!holdSends && queue) {
            queue->post([completion = std::move(completion)] { completion(std::nullopt); });
            completion = {};
        }
        sends.push_back({std::move(content), std::move(completion)});
    }
    std::string remoteAddress() const override { return address; }

    void report(platform::ConnectionState state) {
        if (!stateHandler) return;
        auto handler = stateHandler;
        std::optional<platform::NetworkError> error;
        if (state == platform::ConnectionState::failed)
            error = platform::NetworkError("handshake failure");
        handler(state, error);
    }
    // Completes the oldest outstanding read.
    void deliver(std::vector<std::uint8_t> content, bool isComplete = false,
                 bool withError = false) {
        Receive next = std::move(receives.front());
        receives.pop_front();
        std::optional<platform::NetworkError> error;
        if (withError) error = platform::NetworkError("connection reset");
        next.completion(std::move(content), isComplete, error);
    }

    StateHandler stateHandler;
    std::string address = "192.0.2.10";
    bool holdSends = false;
    platform::MainQueue* queue = nullptr;
    int startCount = 0;
    int cancelCount = 0;
    std::deque<Receive> receives;
    std::vector<Send> sends;
};

}  // namespace deskling::testing
