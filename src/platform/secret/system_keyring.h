#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keyring.h"
#include "platform/secret/keyring_executor.h"
#include "platform/secret/store_marker.h"

namespace deskling::platform::secret {

// The user's keyring as the program sees it: the Secret Service or the private file, and the
// memory of which one holds the items. At a login the Secret Service often answers seconds
// after the program; taken for absent, the file (holding nothing) would be chosen and a new
// pairing made. So a Secret Service that holds the items is waited for, within a bound, and
// never replaced by the file.
class SystemKeyring final : public Keyring {
public:
    // Connects to the Secret Service now; null and the reason when none answers.
    using Connect = std::function<std::unique_ptr<Keyring>(std::string& whyNot)>;

    struct Parts {
        Connect connectSecretService;
        std::unique_ptr<Keyring> file;
        StoreMarker marker;
        std::shared_ptr<KeyringExecutor> executor;
        double waitLimit = 10.0;     // seconds a late Secret Service is waited for
        double retryInterval = 0.5;  // seconds between two attempts to reach it
    };

    // Chooses the store now unless the remembered one is a Secret Service that does not
    // answer yet: the first access() waits for that one.
    explicit SystemKeyring(Parts parts);
    ~SystemKeyring() override;
    SystemKeyring(const SystemKeyring&) = delete;
    SystemKeyring& operator=(const SystemKeyring&) = delete;

    void access(MainQueue& mainQueue, std::function<void()> waiting, Work work,
                std::function<void()> done) override;
    [[nodiscard]] std::optional<std::filesystem::path> privateFolder() const override;

    [[nodiscard]] std::string description() const override;
    // Never wait: a remembered Secret Service that does not answer fails them at once.
    KeyringLookup copyMatching(const std::string& service, const std::string& account) override;
    KeyringResult add(const std::string& service, const std::string& account,
                      const std::vector<std::uint8_t>& data) override;
    KeyringResult update(const std::string& service, const std::string& account,
                         const std::vector<std::uint8_t>& data) override;
    KeyringResult remove(const std::string& service, const std::string& account) override;

private:
    class State;
    std::shared_ptr<State> state_;  // shared with the work handed to the executor
};

}  // namespace deskling::platform::secret
