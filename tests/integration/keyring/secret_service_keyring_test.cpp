// Runs against the gnome-keyring that scripts/test starts on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "pairing/pairing_store.h"
#include "platform/keyring.h"

namespace deskling {
namespace {

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    pclose(pipe);
    return output;
}

class SecretServiceKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "gnome-keyring is not installed on this machine";
        }
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no session bus: run under scripts/test, which starts gnome-keyring";
        // The keyring notes which store holds the items in the data folder: a throwaway one.
        char pattern[] = "/tmp/deskling-keyring-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataHome = pattern;
        setenv("XDG_DATA_HOME", pattern, 1);
        keyring = platform::makeSystemKeyring();
        ASSERT_EQ(keyring->description(), "Secret Service (default collection)");
        // Each run uses its own account so that runs never see each other's items.
        account = "test-" + std::to_string(std::random_device{}());
    }

    // Object paths of this account's items as the Secret Service lists them, asked directly over
    // the bus.
    std::vector<std::string> itemPaths() const {
        std::string reply =
            run("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                "/org/freedesktop/secrets "
                "org.freedesktop.Secret.Service.SearchItems dict:string:string:service,'" +
                PairingStore::service() + "',account,'" + account + "'");
        std::vector<std::string> paths;
        const std::string marker = "object path \"";
        for (auto at = reply.find(marker); at != std::string::npos;
             at = reply.find(marker, at + 1)) {
            auto begin = at + marker.size();
            paths.push_back(reply.substr(begin, reply.find('"', begin) - begin));
        }
        return paths;
    }

    std::string defaultCollection() const {
        std::string reply =
            run("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                "/org/freedesktop/secrets "
                "org.freedesktop.Secret.Service.ReadAlias string:default");
        const std::string marker = "object path \"";
        auto begin = reply.find(marker);
        if (begin == std::string::npos) return {};
        begin += marker.size();
        return reply.substr(begin, reply.find('"', begin) - begin);
    }

    // Locks the default collection, or unlocks it with the password that scripts/test gave
    // the keyring (through gnome-keyring's own interface: there is no one to answer a prompt).
    void setDefaultCollectionLocked(bool locked) const {
        std::string collection = defaultCollection();
        ASSERT_FALSE(collection.empty());
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(bus, nullptr) << error->message;
        auto call = [&](const char* interface, const char* method, GVariant* parameters,
                        const GVariantType* replyType) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method,
                parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (reply == nullptr) {
                ADD_FAILURE() << method << ": " << error->message;
                g_clear_error(&error);
            }
            return reply;
        };
        if (locked) {
            const gchar* paths[] = {collection.c_str()};
            GVariant* reply = call("org.freedesktop.Secret.Service", "Lock",
                                   g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), nullptr);
            if (reply != nullptr) g_variant_unref(reply);
        } else {
            const char* password = std::getenv("DESKLING_KEYRING_PASSWORD");
            ASSERT_NE(password, nullptr) << "scripts/test exports the keyring's password";
            GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                    g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                    G_VARIANT_TYPE("(vo)"));
            ASSERT_NE(opened, nullptr);
            GVariant* output = nullptr;
            const gchar* session = nullptr;
            g_variant_get(opened, "(v&o)", &output, &session);
            GVariant* secret = g_variant_new(
                "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1),
                "text/plain");
            GVariant* reply =
                call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                     "UnlockWithMasterPassword",
                     g_variant_new("(o@(oayays))", collection.c_str(), secret), nullptr);
            if (reply != nullptr) g_variant_unref(reply);
            g_variant_unref(output);
            g_variant_unref(opened);
        }
        g_object_unref(bus);
    }

    void TearDown() override {
        keyring.reset();
        if (!dataHome.empty()) std::filesystem::remove_all(dataHome);
    }

    std::string dataHome;
    std::unique_ptr<platform::Keyring> keyring;
    std::string account;
};

TEST_F(SecretServiceKeyringTest, SaveReadOverwriteAndDeleteThroughThePairingStore) {
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, account), std::nullopt);

    PairingStore::save(*keyring, std::string("7KQ2MX4PHN9T"), account);
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, account), "7KQ2MX4PHN9T");
    // Another client sees the JSON string literal, in the default (login) collection.
    EXPECT_EQ(run("secret-tool lookup service '" + PairingStore::service() + "' account '" +
                  account + "'"),
              "\"7KQ2MX4PHN9T\"");
    auto paths = itemPaths();
    ASSERT_EQ(paths.size(), 1u);
    std::string collection = defaultCollection();
    ASSERT_FALSE(collection.empty());
    EXPECT_TRUE(paths[0].starts_with(collection + "/")) << paths[0] << " not in " << collection;

    PairingStore::save(*keyring, std::string("SECONDCODE45"), account);
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, account), "SECONDCODE45");
    EXPECT_EQ(itemPaths().size(), 1u);

    PairingStore::remove(*keyring, account);
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, account), std::nullopt);
    EXPECT_TRUE(itemPaths().empty());
    EXPECT_NO_THROW(PairingStore::remove(*keyring, account));
}

TEST_F(SecretServiceKeyringTest, TheKeyringAnswersEachStatusOfTheInterface) {
    const std::vector<std::uint8_t> data = {0, 1, 2, 0xff, '"'};
    EXPECT_EQ(keyring->update("svc", account, data).status, platform::keyringItemNotFound);
    EXPECT_EQ(keyring->remove("svc", account).status, platform::keyringItemNotFound);
    EXPECT_EQ(keyring->copyMatching("svc", account).result.status, platform::keyringItemNotFound);

    EXPECT_TRUE(keyring->add("svc", account, data).ok());
    EXPECT_EQ(keyring->add("svc", account, data).status, platform::keyringDuplicateItem);
    auto lookup = keyring->copyMatching("svc", account);
    ASSERT_TRUE(lookup.result.ok()) << lookup.result.message;
    EXPECT_EQ(lookup.data, data);
    // Items are told apart by both service and account.
    EXPECT_EQ(keyring->copyMatching("svc2", account).result.status, platform::keyringItemNotFound);
    EXPECT_TRUE(keyring->remove("svc", account).ok());
}

TEST_F(SecretServiceKeyringTest, ALockedItemIsReportedAsLockedNeverAsMissing) {
    PairingStore::save(*keyring, std::string("7KQ2MX4PHN9T"), account);
    setDefaultCollectionLocked(true);
    // Unlock whatever happens below: later tests share this keyring.
    struct Unlock {
        std::function<void()> run;
        ~Unlock() { run(); }
    } unlock{[this] { setDefaultCollectionLocked(false); }};

    auto lookup = keyring->copyMatching(PairingStore::service(), account);
    EXPECT_EQ(lookup.result.status, platform::keyringLocked) << lookup.result.message;
    EXPECT_EQ(keyring->update(PairingStore::service(), account, {'1'}).status,
              platform::keyringLocked);
    EXPECT_EQ(keyring->remove(PairingStore::service(), account).status, platform::keyringLocked);
    // Neither a reset nor a fresh code may pass while the saved one is out of reach.
    for (auto operation : {0, 1, 2}) {
        SCOPED_TRACE(operation);
        try {
            if (operation == 0) PairingStore::read<std::string>(*keyring, account);
            if (operation == 1) PairingStore::save(*keyring, std::string("NEWCODE67890"), account);
            if (operation == 2) PairingStore::remove(*keyring, account);
            ADD_FAILURE() << "no error";
        } catch (const PairingStore::StoreError& error) {
            EXPECT_EQ(error.status(), platform::keyringLocked) << error.what();
        }
    }
    // An item that does not exist is still just missing.
    EXPECT_EQ(keyring->copyMatching(PairingStore::service(), "never-" + account).result.status,
              platform::keyringItemNotFound);

    setDefaultCollectionLocked(false);
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, account), "7KQ2MX4PHN9T");
    PairingStore::remove(*keyring, account);
}

}  // namespace
}  // namespace deskling
