// libsecret's headers clash with Qt's keyword macros: keep Qt out of this file.
#include "platform/secret/secret_service_keyring.h"

#include <libsecret/secret.h>

#include "platform/desktop/cancel_after.h"
#include "platform/desktop/session_bus_probe.h"

namespace deskling::platform::secret {

namespace {

const SecretSchema* schema() {
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = "com.deskling.host.KeyringItem";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &instance;
}

// Owns a GHashTable of borrowed attribute strings.
class Attributes {
public:
    Attributes(const std::string& service, const std::string& account)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(table_, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

KeyringResult failure(GError* error) {
    KeyringResult result{keyringServiceFailure, error->message != nullptr ? error->message : ""};
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) result.status = keyringLocked;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) result.status = keyringItemNotFound;
        if (error->code == SECRET_ERROR_ALREADY_EXISTS) result.status = keyringDuplicateItem;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        result.status = keyringCanceled;
    }
    g_error_free(error);
    return result;
}

KeyringResult notFound() { return {keyringItemNotFound, "The item was not found in the keyring"}; }

// libsecret answers "nothing" both when no item matches and when the matching item
// stays locked (its unlock prompt was dismissed or could not be shown). A locked item
// must not pass for a missing one: the caller would write a new item over it, or take
// a deletion that did not happen for done.
KeyringResult notFoundOrLocked(GHashTable* attributes) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) return failure(error);
    // Without SECRET_SEARCH_UNLOCK: this asks no prompt, it only lists.
    GList* items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_object_unref(service);
    if (error != nullptr) return failure(error);
    bool locked = false;
    for (GList* item = items; item != nullptr; item = item->next) {
        if (secret_item_get_locked(SECRET_ITEM(item->data))) locked = true;
    }
    g_list_free_full(items, g_object_unref);
    if (locked) return {keyringLocked, "The keyring that holds the item is locked"};
    return notFound();
}

}  // namespace

std::unique_ptr<SecretServiceKeyring> SecretServiceKeyring::connect(std::string& whyNot) {
    if (!sessionBusAnswers(whyNot)) return nullptr;
    GError* error = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    SecretService* service = nullptr;
    {
        // A provider the bus starts on demand can take long to come up, or never answer;
        // the bus itself would wait minutes for it.
        const CancelAfter watchdog(cancellable, std::chrono::seconds(5));
        // Opening a session makes a real call, so a bus without a provider fails here.
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    }
    const bool late = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    if (service == nullptr) {
        whyNot = late ? "the Secret Service did not answer within 5 seconds"
                 : error != nullptr && error->message != nullptr ? error->message
                                                                 : "no Secret Service";
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    // libsecret keeps the shared service object for the later calls.
    g_object_unref(service);
    return std::unique_ptr<SecretServiceKeyring>(new SecretServiceKeyring());
}

std::string SecretServiceKeyring::description() const {
    return "Secret Service (default collection)";
}

KeyringLookup SecretServiceKeyring::copyMatching(const std::string& service,
                                                 const std::string& account) {
    Attributes attributes(service, account);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return {failure(error), std::nullopt};
    if (value == nullptr) return {notFoundOrLocked(attributes.get()), std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::vector<std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes),
                                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return {{}, std::move(data)};
}

KeyringResult SecretServiceKeyring::store(const std::string& service, const std::string& account,
                                          const std::vector<std::uint8_t>& data) {
    Attributes attributes(service, account);
    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                         static_cast<gssize>(data.size()), "application/octet-stream");
    std::string label = "Deskling Host: " + account;
    GError* error = nullptr;
    // Storing under the same attributes replaces the item, so there is only ever one.
    gboolean stored =
        secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (error != nullptr) return failure(error);
    if (!stored) return {keyringServiceFailure, "The keyring did not store the item"};
    return {};
}

KeyringResult SecretServiceKeyring::add(const std::string& service, const std::string& account,
                                        const std::vector<std::uint8_t>& data) {
    auto existing = copyMatching(service, account);
    if (existing.result.ok())
        return {keyringDuplicateItem, "The item already exists in the keyring"};
    if (existing.result.status != keyringItemNotFound) return existing.result;
    return store(service, account, data);
}

KeyringResult SecretServiceKeyring::update(const std::string& service, const std::string& account,
                                           const std::vector<std::uint8_t>& data) {
    auto existing = copyMatching(service, account);
    if (!existing.result.ok()) return existing.result;
    return store(service, account, data);
}

KeyringResult SecretServiceKeyring::remove(const std::string& service, const std::string& account) {
    Attributes attributes(service, account);
    GError* error = nullptr;
    gboolean removed = secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return failure(error);
    if (!removed) return notFoundOrLocked(attributes.get());
    return {};
}

}  // namespace deskling::platform::secret
