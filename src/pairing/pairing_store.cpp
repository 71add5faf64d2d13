#include "pairing/pairing_store.h"

#include <string_view>

#include "platform/application_id.h"
#include "platform/translatable.h"
#include "protocol/json_text.h"

namespace deskling::PairingStore {

StoreError::StoreError(platform::KeyringStatus status, std::string platformMessage)
    : status_(status),
      description_(
          QT_TRANSLATE_NOOP("Deskling", "Couldn’t access saved pairing: ") +
          (platformMessage.empty() ? std::to_string(status) : std::move(platformMessage))) {}

std::string service() {
    const std::string& id = platform::applicationId();
    return (id.empty() ? std::string("Ferrowick") : id) + ".pairing";
}

namespace detail {

std::optional<std::vector<std::uint8_t>> readData(platform::Keyring& keyring,
                                                  const std::string& account) {
    auto lookup = keyring.copyMatching(service(), account);
    if (lookup.result.status == platform::keyringItemNotFound) return std::nullopt;
    if (!lookup.result.ok()) throw StoreError(lookup.result.status, lookup.result.message);
    // Success without data is a keyring fault, not a missing item.
    if (!lookup.data) throw StoreError(platform::keyringSuccess, lookup.result.message);
    return std::move(lookup.data);
}

void saveData(platform::Keyring& keyring, const std::vector<std::uint8_t>& data,
              const std::string& account) {
    const std::string name = service();
    auto updated = keyring.update(name, account, data);
    if (updated.ok()) return;
    if (updated.status != platform::keyringItemNotFound)
        throw StoreError(updated.status, updated.message);
    auto added = keyring.add(name, account, data);
    if (!added.ok()) throw StoreError(added.status, added.message);
}

nlohmann::json parseData(const std::vector<std::uint8_t>& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (json_text::containsZeroByte(text)) {
        throw nlohmann::json::parse_error::create(
            101, 0, "syntax error: a zero byte is no part of JSON text", nullptr);
    }
    return nlohmann::json::parse(text);
}

}  // namespace detail

void remove(platform::Keyring& keyring, const std::string& account) {
    auto removed = keyring.remove(service(), account);
    if (removed.ok() || removed.status == platform::keyringItemNotFound) return;
    throw StoreError(removed.status, removed.message);
}

}  // namespace deskling::PairingStore
