#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::platform {

class MainQueue;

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
    using Work = std::function<void(Keyring&)>;

    virtual ~Keyring() = default;

    // Runs `work` against the store that holds this program's items where its calls may
    // block for long (an unlock prompt, a store still coming up at login), then `done` on
    // `mainQueue`. When that store does not answer yet, `waiting` runs on `mainQueue` first
    // and the store is waited for within a bound; past it, every call of `work` fails. This
    // default runs `work` and `done` at once on the caller's thread and never waits.
    virtual void access(MainQueue& mainQueue, std::function<void()> waiting, Work work,
                        std::function<void()> done) {
        (void)mainQueue;
        (void)waiting;
        work(*this);
        done();
    }

    // The private folder this keyring writes in, which must be writable; none for a store
    // that keeps nothing in the user's files.
    [[nodiscard]] virtual std::optional<std::filesystem::path> privateFolder() const {
        return std::nullopt;
    }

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

// The user's keyring: the Secret Service on the session bus, or a private file under the
// user's data directory. The store that holds the items is remembered (never the items
// themselves), so that a Secret Service that comes up after the program, as at login, is
// waited for instead of being taken for absent. Without such a memory, the Secret Service
// when one answers now, else the file.
std::unique_ptr<Keyring> makeSystemKeyring();

}  // namespace deskling::platform
