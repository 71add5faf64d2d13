#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/network.h"

namespace deskling::device {

// Passes everything through to a platform connection and keeps the text of the last error its
// state handler saw. The packet channel reports only fixed reasons meant for the host's window;
// a person running this tool wants the network's own words ("Connection refused", the TLS
// alert).
class ErrorRecordingConnection final : public platform::Connection {
public:
    explicit ErrorRecordingConnection(std::shared_ptr<platform::Connection> inner)
        : inner_(std::move(inner)), lastError_(std::make_shared<std::optional<std::string>>()) {}

    void setStateUpdateHandler(StateHandler handler) override {
        if (!handler) {
            inner_->setStateUpdateHandler({});
            return;
        }
        inner_->setStateUpdateHandler([handler = std::move(handler), lastError = lastError_](
                                          platform::ConnectionState state,
                                          const std::optional<platform::NetworkError>& error) {
            if (error) *lastError = error->what();
            handler(state, error);
        });
    }
    void start(platform::MainQueue& queue) override { inner_->start(queue); }
    void cancel() override { inner_->cancel(); }
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                 ReceiveCompletion completion) override {
        inner_->receive(minimumIncompleteLength, maximumLength, std::move(completion));
    }
    void send(std::vector<std::uint8_t> content, SendCompletion completion) override {
        inner_->send(std::move(content), std::move(completion));
    }

    [[nodiscard]] const std::optional<std::string>& lastError() const { return *lastError_; }

private:
    std::shared_ptr<platform::Connection> inner_;
    std::shared_ptr<std::optional<std::string>> lastError_;
};

}  // namespace deskling::device
