#pragma once

#include <memory>
#include <string>

#include "platform/keyring.h"

namespace deskling::platform::secret {

// Keyring items in the Secret Service's default collection (libsecret), one per
// service and account attribute pair under this program's schema.
class SecretServiceKeyring final : public Keyring {
public:
    // Connects now and opens a session; nothing and the reason when no Secret
    // Service answers (no session bus, or no provider on it).
    static std::unique_ptr<SecretServiceKeyring> connect(std::string& whyNot);

    [[nodiscard]] std::string description() const override;
    KeyringLookup copyMatching(const std::string& service, const std::string& account) override;
    KeyringResult add(const std::string& service, const std::string& account,
                      const std::vector<std::uint8_t>& data) override;
    KeyringResult update(const std::string& service, const std::string& account,
                         const std::vector<std::uint8_t>& data) override;
    KeyringResult remove(const std::string& service, const std::string& account) override;

private:
    SecretServiceKeyring() = default;
    KeyringResult store(const std::string& service, const std::string& account,
                        const std::vector<std::uint8_t>& data);
};

}  // namespace deskling::platform::secret
