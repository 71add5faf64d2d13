#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::platform {

// Status codes answered by every keyring operation. Zero is success; the
// values of the failures are fixed so that callers and saved texts agree.
using KeyringStatus = std::int32_t;
inline constexpr KeyringStatus keyringSuccess = 0;
inline constexpr KeyringStatus keyringItemNotFound = -25300;
inline constexpr KeyringStatus keyringDuplicateItem = -25299;
inline constexpr KeyringStatus keyringServiceFailure = -25291;  // unreachable or failing store
inline constexpr KeyringStatus keyringLocked = -25308;          // the collection is locked
inline constexpr KeyringStatus keyringDamaged = -26275;         // stored data cannot be read back
inline constexpr KeyringStatus keyringInvalidInput = -50;
inline constexpr KeyringStatus keyringIoFailure = -36;
inline constexpr KeyringStatus keyringCanceled = -128;

struct KeyringResult {
    KeyringStatus status = keyringSuccess;
    // What went wrong, in the words of the backend; empty when it has none.
    std::string message;

    [[nodiscard]] bool ok() const { return status == keyringSuccess; }
};

struct KeyringLookup {
    KeyringResult result;
    // Present on success; a backend may succeed without data, which callers treat as a failure.
    std::optional<std::vector<std::uint8_t>> data;
};

// Secret items of this user, one per (service, account) pair, stored only on this
// computer. Operations are synchronous and block for the duration of the call.
class Keyring {
public:
    virtual ~Keyring() = default;

    // Which store is in use and why, in one line (for the README and the headless program).
    [[nodiscard]] virtual std::string description() const = 0;

    virtual KeyringLookup copyMatching(const std::string& service, const std::string& account) = 0;
    // Fails with keyringDuplicateItem when the item exists.
    virtual KeyringResult add(const std::string& service, const std::string& account,
                              const std::vector<std::uint8_t>& data) = 0;
    // Fails with keyringItemNotFound when there is no item to replace.
    virtual KeyringResult update(const std::string& service, const std::string& account,
                                 const std::vector<std::uint8_t>& data) = 0;
    // Fails with keyringItemNotFound when there is no item.
    virtual KeyringResult remove(const std::string& service, const std::string& account) = 0;
};

// The user's keyring: the Secret Service on the session bus when one answers now,
// otherwise a private file under the user's data directory. Decided once, here.
std::unique_ptr<Keyring> makeSystemKeyring();

}  // namespace deskling::platform
