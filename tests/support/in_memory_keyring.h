#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyring.h"
#include "platform/main_queue.h"

namespace deskling::testing {

// A keyring in memory that records the calls it gets and can be told to fail.
class InMemoryKeyring final : public platform::Keyring {
public:
    enum class Operation { copyMatching, add, update, remove };

    struct Call {
        Operation operation;
        std::string service;
        std::string account;
        bool operator==(const Call&) const = default;
    };

    // Every later call of `operation` answers this status and message.
    void failWith(Operation operation, platform::KeyringStatus status, std::string message = {}) {
        failures_[operation] = platform::KeyringResult{status, std::move(message)};
    }
    void clearFailures() { failures_.clear(); }
    // Lookups succeed but hand back no data.
    void answerWithoutData(bool enabled) { withoutData_ = enabled; }

    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
    std::vector<Call> calls;

    // Accesses wait for the test instead of running at once, as a keyring that prompts or
    // comes up late would.
    bool holdAccesses = false;
    [[nodiscard]] bool accessHeld() const { return held_.has_value(); }
    // The held access says it waits for the store.
    void reportWaiting() { held_->queue->post(held_->waiting); }
    // The held access runs its work now and hands back.
    void finishAccess() {
        Held held = std::move(*held_);
        held_.reset();
        held.work(*this);
        held.queue->post(held.done);
    }

    void access(platform::MainQueue& mainQueue, std::function<void()> waiting, Work work,
                std::function<void()> done) override {
        if (!holdAccesses) {
            Keyring::access(mainQueue, std::move(waiting), std::move(work), std::move(done));
            return;
        }
        held_ = Held{&mainQueue, std::move(waiting), std::move(work), std::move(done)};
    }

    [[nodiscard]] std::string description() const override { return "in memory"; }

    platform::KeyringLookup copyMatching(const std::string& service,
                                         const std::string& account) override {
        calls.push_back({Operation::copyMatching, service, account});
        if (auto failure = failureFor(Operation::copyMatching)) return {*failure, std::nullopt};
        auto found = items.find({service, account});
        if (found == items.end())
            return {{platform::keyringItemNotFound, "not found"}, std::nullopt};
        if (withoutData_) return {{}, std::nullopt};
        return {{}, found->second};
    }

    platform::KeyringResult add(const std::string& service, const std::string& account,
                                const std::vector<std::uint8_t>& data) override {
        calls.push_back({Operation::add, service, account});
        if (auto failure = failureFor(Operation::add)) return *failure;
        if (!items.emplace(std::pair(service, account), data).second) {
            return {platform::keyringDuplicateItem, "duplicate"};
        }
        return {};
    }

    platform::KeyringResult update(const std::string& service, const std::string& account,
                                   const std::vector<std::uint8_t>& data) override {
        calls.push_back({Operation::update, service, account});
        if (auto failure = failureFor(Operation::update)) return *failure;
        auto found = items.find({service, account});
        if (found == items.end()) return {platform::keyringItemNotFound, "not found"};
        found->second = data;
        return {};
    }

    platform::KeyringResult remove(const std::string& service,
                                   const std::string& account) override {
        calls.push_back({Operation::remove, service, account});
        if (auto failure = failureFor(Operation::remove)) return *failure;
        if (items.erase({service, account}) == 0)
            return {platform::keyringItemNotFound, "not found"};
        return {};
    }

private:
    std::optional<platform::KeyringResult> failureFor(Operation operation) const {
        auto found = failures_.find(operation);
        if (found == failures_.end()) return std::nullopt;
        return found->second;
    }

    struct Held {
        platform::MainQueue* queue;
        std::function<void()> waiting;
        Work work;
        std::function<void()> done;
    };
    std::optional<Held> held_;
    std::map<Operation, platform::KeyringResult> failures_;
    bool withoutData_ = false;
};

}  // namespace deskling::testing
