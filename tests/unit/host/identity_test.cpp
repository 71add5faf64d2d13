#include "host_fixture.h"

#include "pairing/pairing_qr.h"

#include <regex>

namespace deskling::testing {
namespace {

TEST_F(HostTest, TheHostIDIsCreatedOnceAndKeptAsStored) {
    const std::string id = host->hostID();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_EQ(defaults->values.at("Ferrowick.hostID"), id);
    makeHost();
    EXPECT_EQ(host->hostID(), id);

    defaults->values["Ferrowick.hostID"] = "not a uuid";
    makeHost();
    EXPECT_EQ(host->hostID(), "not a uuid");
}

TEST_F(HostTest, TheCodeIsCreatedOnceAndReadBackAtEveryStart) {
    share();
    const std::string code = host->pairingCode();
    EXPECT_EQ(storedCode(), code);
    host->stop();
    keyring.calls.clear();
    share();
    EXPECT_EQ(host->pairingCode(), code);
    ASSERT_EQ(keyring.calls.size(), 1u) << "read, nothing written";
    EXPECT_EQ(keyring.calls[0].operation, InMemoryKeyring::Operation::copyMatching);
}

TEST_F(HostTest, AStoredCodeTheRulesRejectIsReplacedBeforeTheListenerExists) {
    for (std::string bad : {"ABCD-EFGH-JKL", "ABCD-EFGH-JKLO", ""}) {
        PairingStore::save(keyring, bad, MacHost::pairingCodeAccount);
        host->start(true);
        queue.runUntilIdle();
        EXPECT_NE(host->pairingCode(), bad);
        EXPECT_EQ(storedCode(), host->pairingCode());
        host->stop();
    }
    // Any typed form of a valid code is kept as it is.
    PairingStore::save(keyring, std::string("abcd efgh jkmn"), MacHost::pairingCodeAccount);
    host->start(true);
    queue.runUntilIdle();
    EXPECT_EQ(host->pairingCode(), "abcd efgh jkmn");
}

TEST_F(HostTest, ACodeThatCouldNotBeSavedIsNeverShown) {
    // Shown, it would be written down and then fail at the next start, which makes another.
    share();
    host->stop();
    keyring.items.clear();
    keyring.failWith(InMemoryKeyring::Operation::add, platform::keyringServiceFailure, "denied");
    keyring.failWith(InMemoryKeyring::Operation::update, platform::keyringServiceFailure, "denied");
    host->start(true);
    queue.runUntilIdle();
    EXPECT_FALSE(host->isSharing());
    EXPECT_EQ(host->pairingCode(), "") << "neither the new code nor the one before";
    EXPECT_EQ(network.listeners.size(), 1u) << "no listener for the failed start";
}

TEST_F(HostTest, TheQRPayloadExistsOnlyWhileSharingWithARegisteredName) {
    host->start(true);
    EXPECT_FALSE(host->pairingQRPayload());
    queue.runUntilIdle();
    EXPECT_FALSE(host->pairingQRPayload()) << "not yet sharing";
    FakeListener& listener = network.last();
    listener.report(platform::ListenerState::ready);
    EXPECT_FALSE(host->pairingQRPayload()) << "not yet registered";
    listener.registered("Studio (2)");
    listener.registered("Studio (2)", platform::ServiceRegistrationChange::remove);
    auto payload = host->pairingQRPayload();
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, pairingPayload({1, host->hostID(), "Studio (2)", host->pairingCode()}));
    host->stop();
    EXPECT_FALSE(host->pairingQRPayload());
}

TEST_F(HostTest, AResetRevokesTheCodeAndKeepsTheIdentity) {
    share();
    auto device = connect();
    const std::string code = host->pairingCode();
    const std::string id = host->hostID();
    host->resetPairing();
    EXPECT_EQ(host->status(), "Pairing reset. Start sharing and pair your devices again.");
    EXPECT_FALSE(host->isSharing());
    EXPECT_FALSE(storedCode());
    EXPECT_GE(device->cancelCount, 1);

    host->resetPairing();  // not sharing, nothing stored: still the reset message
    EXPECT_EQ(host->status(), "Pairing reset. Start sharing and pair your devices again.");

    share();
    EXPECT_NE(host->pairingCode(), code);
    EXPECT_EQ(host->hostID(), id);
}

TEST_F(HostTest, AResetTheKeyringRefusesLeavesTheShareRunning) {
    share();
    auto device = connect();
    const std::string code = host->pairingCode();
    keyring.failWith(InMemoryKeyring::Operation::remove, platform::keyringLocked, "Locked");
    host->resetPairing();
    EXPECT_EQ(host->status(), "Couldn\u2019t access saved pairing: Locked");
    EXPECT_TRUE(host->isSharing());
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(host->pairingCode(), code);
    EXPECT_EQ(storedCode(), code);
}

}  // namespace
}  // namespace deskling::testing
