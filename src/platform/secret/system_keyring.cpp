#include "platform/secret/system_keyring.h"

#include <algorithm>
#include <cmath>

#include "platform/main_queue.h"
#include "platform/secret/file_keyring.h"
#include "platform/secret/secret_service_keyring.h"

namespace deskling::platform {

std::unique_ptr<Keyring> makeSystemKeyring() {
    secret::SystemKeyring::Parts parts{
        [](std::string& whyNot) -> std::unique_ptr<Keyring> {
            return secret::SecretServiceKeyring::connect(whyNot);
        },
        std::make_unique<secret::FileKeyring>(secret::FileKeyring::standardLocation(), ""),
        secret::StoreMarker(secret::StoreMarker::standardLocation()),
        std::make_shared<secret::KeyringWorker>()};
    return std::make_unique<secret::SystemKeyring>(std::move(parts));
}

}  // namespace deskling::platform

namespace deskling::platform::secret {

// Everything the work on the executor touches, so that it stays valid while a call blocked
// in the keyring outlives the SystemKeyring. The store calls themselves go through here too.
class SystemKeyring::State final : public Keyring {
public:
    explicit State(Parts parts) : parts_(std::move(parts)) {
        remembered_ = parts_.marker.read();
        if (remembered_ == StoreKind::file) {
            inUse_ = StoreKind::file;
            return;
        }
        secretService_ = parts_.connectSecretService(whyNot_);
        if (secretService_) {
            inUse_ = StoreKind::secretService;
        } else if (!remembered_) {
            inUse_ = StoreKind::file;  // nothing saved anywhere yet: the file will do
        }
        // Else the Secret Service holds the items and does not answer yet: waited for.
    }

    KeyringExecutor& executor() { return *parts_.executor; }

    // On the executor: returns once the store that holds the items answers, or the wait for
    // it is over; false when the keyring is going away meanwhile. `waiting` is posted when it
    // has to wait.
    bool waitForHolder(MainQueue& mainQueue, std::function<void()> waiting) {
        {
            std::lock_guard lock(mutex_);
            if (inUse_) return true;
        }
        if (reachSecretService()) return true;
        post(mainQueue, std::move(waiting));
        auto& clock = executor();
        const double deadline = clock.now() + parts_.waitLimit;
        for (double now = clock.now(); now < deadline; now = clock.now()) {
            if (!clock.sleep(std::min(parts_.retryInterval, deadline - now))) return false;
            if (reachSecretService()) return true;
        }
        std::lock_guard lock(mutex_);
        gaveUp_ = true;
        return true;
    }

    // Hands `task` to the main queue unless the keyring is gone.
    void post(MainQueue& mainQueue, std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (!closed_) mainQueue.post(std::move(task));
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    [[nodiscard]] std::optional<std::filesystem::path> privateFolder() const override {
        return parts_.marker.file().parent_path();
    }

    [[nodiscard]] std::string description() const override {
        std::lock_guard lock(mutex_);
        if (inUse_ == StoreKind::secretService) return secretService_->description();
        if (inUse_ == StoreKind::file) {
            const std::string file = parts_.file->description();
            if (whyNot_.empty()) return file + " (it holds the saved items)";
            return file + " (no Secret Service: " + whyNot_ + ")";
        }
        if (gaveUp_) {
            return "Secret Service, which holds the saved items (it did not answer within " +
                   seconds() + ": " + whyNot_ + ")";
        }
        return "Secret Service, which holds the saved items (waiting for it: " + whyNot_ + ")";
    }

    KeyringLookup copyMatching(const std::string& service, const std::string& account) override {
        std::lock_guard serial(calls_);
        KeyringLookup lookup;
        auto [store, kind] = holder(lookup.result);
        if (store == nullptr) return lookup;
        lookup = store->copyMatching(service, account);
        if (lookup.result.ok()) remember(kind);
        return lookup;
    }

    KeyringResult add(const std::string& service, const std::string& account,
                      const std::vector<std::uint8_t>& data) override {
        return change([&](Keyring& store) { return store.add(service, account, data); }, true);
    }

    KeyringResult update(const std::string& service, const std::string& account,
                         const std::vector<std::uint8_t>& data) override {
        return change([&](Keyring& store) { return store.update(service, account, data); }, true);
    }

    KeyringResult remove(const std::string& service, const std::string& account) override {
        return change([&](Keyring& store) { return store.remove(service, account); }, false);
    }

private:
    [[nodiscard]] std::string seconds() const {
        return std::to_string(std::lround(parts_.waitLimit)) + " seconds";
    }

    // The Secret Service once it has answered; asked again now while it has not.
    Keyring* reachSecretService() {
        {
            std::lock_guard lock(mutex_);
            if (secretService_) return secretService_.get();
        }
        std::string whyNot;
        auto connected = parts_.connectSecretService(whyNot);
        std::lock_guard lock(mutex_);
        if (!connected) {
            whyNot_ = whyNot;
            return nullptr;
        }
        secretService_ = std::move(connected);
        inUse_ = StoreKind::secretService;
        gaveUp_ = false;
        return secretService_.get();
    }

    // The store that holds the items, or none and why: the Secret Service that holds them
    // does not answer. The file never stands in for it.
    std::pair<Keyring*, StoreKind> holder(KeyringResult& failure) {
        bool file = false;
        {
            std::lock_guard lock(mutex_);
            file = inUse_ == StoreKind::file;
        }
        if (file) return {parts_.file.get(), StoreKind::file};
        if (Keyring* store = reachSecretService()) return {store, StoreKind::secretService};
        std::lock_guard lock(mutex_);
        failure = {keyringServiceFailure,
                   (gaveUp_ ? "The Secret Service that keeps it did not answer within " +
                                  seconds() + " ("
                            : std::string("The Secret Service that keeps it does not answer (")) +
                       whyNot_ + ")."};
        return {nullptr, StoreKind::secretService};
    }

    template <typename Call>
    KeyringResult change(Call call, bool marks) {
        std::lock_guard serial(calls_);
        KeyringResult failure;
        auto [store, kind] = holder(failure);
        if (store == nullptr) return failure;
        KeyringResult result = call(*store);
        if (marks && result.ok()) remember(kind);
        return result;
    }

    // Notes which store holds the items once one has been found or written there. Best
    // effort: without the note a late Secret Service is only not waited for.
    void remember(StoreKind kind) {
        if (remembered_ == kind) return;
        if (!parts_.marker.write(kind)) remembered_ = kind;
    }

    Parts parts_;
    std::mutex calls_;  // one store call at a time, from the executor or the main thread
    std::optional<StoreKind> remembered_;  // guarded by calls_ after construction

    mutable std::mutex mutex_;  // guards what follows; never held across a store call
    std::optional<StoreKind> inUse_;  // none while the Secret Service that holds them is late
    std::unique_ptr<Keyring> secretService_;
    std::string whyNot_;  // why the Secret Service did not answer, the last time it was asked
    bool gaveUp_ = false;
    bool closed_ = false;
};

SystemKeyring::SystemKeyring(Parts parts) : state_(std::make_shared<State>(std::move(parts))) {}

SystemKeyring::~SystemKeyring() {
    state_->close();
    state_->executor().stop();
}

void SystemKeyring::access(MainQueue& mainQueue, std::function<void()> waiting, Work work,
                           std::function<void()> done) {
    state_->executor().run([state = state_, &mainQueue, waiting = std::move(waiting),
                            work = std::move(work), done = std::move(done)]() mutable {
        if (!state->waitForHolder(mainQueue, std::move(waiting))) return;
        work(*state);
        state->post(mainQueue, std::move(done));
    });
}

std::optional<std::filesystem::path> SystemKeyring::privateFolder() const {
    return state_->privateFolder();
}

std::string SystemKeyring::description() const { return state_->description(); }

KeyringLookup SystemKeyring::copyMatching(const std::string& service, const std::string& account) {
    return state_->copyMatching(service, account);
}

KeyringResult SystemKeyring::add(const std::string& service, const std::string& account,
                                 const std::vector<std::uint8_t>& data) {
    return state_->add(service, account, data);
}

KeyringResult SystemKeyring::update(const std::string& service, const std::string& account,
                                    const std::vector<std::uint8_t>& data) {
    return state_->update(service, account, data);
}

KeyringResult SystemKeyring::remove(const std::string& service, const std::string& account) {
    return state_->remove(service, account);
}

}  // namespace deskling::platform::secret
