#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "startup/login_item_managing.h"

namespace deskling::testing {

// A login item whose status and failures the test sets; registering succeeds by
// moving the status to enabled, unregistering to not registered.
class FakeLoginItem final : public LoginItemManaging {
public:
    struct State {
        int status = 0;
        std::optional<std::string> registerFailure;
        std::optional<std::string> unregisterFailure;
        int statusReads = 0;
        int registerCalls = 0;
        int unregisterCalls = 0;
        int openCalls = 0;
    };

    explicit FakeLoginItem(std::shared_ptr<State> state) : state_(std::move(state)) {}

    [[nodiscard]] int serviceStatus() const override {
        ++state_->statusReads;
        return state_->status;
    }
    void registerItem() override {
        ++state_->registerCalls;
        if (state_->registerFailure) throw std::runtime_error(*state_->registerFailure);
        state_->status = 1;
    }
    void unregisterItem() override {
        ++state_->unregisterCalls;
        if (state_->unregisterFailure) throw std::runtime_error(*state_->unregisterFailure);
        state_->status = 0;
    }
    void openSettings() override { ++state_->openCalls; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace deskling::testing
