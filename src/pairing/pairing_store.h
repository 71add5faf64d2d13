#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/keyring.h"

// Small values kept across launches in the user's keyring, one item per account,
// stored as top-level JSON (a text is a JSON string literal). No state of its own:
// every call goes to the keyring it is given.
namespace deskling::PairingStore {

// A keyring failure, with the exact status of the call that failed.
class StoreError : public std::exception {
public:
    StoreError(platform::KeyringStatus status, std::string platformMessage);

    [[nodiscard]] platform::KeyringStatus status() const { return status_; }
    // "Couldn’t access saved pairing: " and the keyring's message, or the status in decimal.
    [[nodiscard]] const std::string& errorDescription() const { return description_; }
    [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

private:
    platform::KeyringStatus status_;
    std::string description_;
};

// "<application id>.pairing", or "Ferrowick.pairing" in a process without one.
std::string service();

namespace detail {
std::optional<std::vector<std::uint8_t>> readData(platform::Keyring& keyring,
                                                  const std::string& account);
void saveData(platform::Keyring& keyring, const std::vector<std::uint8_t>& data,
              const std::string& account);
// The item's data as one JSON value; throws nlohmann::json's parse_error when it is not.
nlohmann::json parseData(const std::vector<std::uint8_t>& data);
}  // namespace detail

// The value saved for `account`, or nothing when there is none. Throws StoreError,
// or nlohmann::json's error when the saved data is not JSON of type T.
template <typename T>
std::optional<T> read(platform::Keyring& keyring, const std::string& account) {
    auto data = detail::readData(keyring, account);
    if (!data) return std::nullopt;
    return detail::parseData(*data).template get<T>();
}

// Replaces the value of `account`, creating the item when there is none. Throws
// nlohmann::json's error (before the keyring is touched) or StoreError.
template <typename T>
void save(platform::Keyring& keyring, const T& value, const std::string& account) {
    std::string text = nlohmann::json(value).dump();
    detail::saveData(keyring, std::vector<std::uint8_t>(text.begin(), text.end()), account);
}

// Removes the item of `account`; succeeds when there is none. Throws StoreError.
void remove(platform::Keyring& keyring, const std::string& account);

}  // namespace deskling::PairingStore
