#include "pairing/pairing_store.h"

#include <gtest/gtest.h>

#include "in_memory_keyring.h"
#include "platform/application_id.h"

namespace deskling {
namespace {

using testing::InMemoryKeyring;
using Operation = InMemoryKeyring::Operation;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class PairingStoreTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setApplicationId({}); }

    InMemoryKeyring keyring;
};

TEST_F(PairingStoreTest, ReadingAnAccountNeverSavedYieldsNothing) {
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), std::nullopt);
    ASSERT_EQ(keyring.calls.size(), 1u);
    EXPECT_EQ(keyring.calls[0].operation, Operation::copyMatching);
}

TEST_F(PairingStoreTest, FirstSaveAddsAJsonStringLiteralUnderTheFallbackService) {
    PairingStore::save(keyring, std::string("7KQ2MX4PHN9T"), "host-code");

    EXPECT_EQ(keyring.calls, (std::vector<InMemoryKeyring::Call>{
                                 {Operation::update, "Ferrowick.pairing", "host-code"},
                                 {Operation::add, "Ferrowick.pairing", "host-code"},
                             }));
    EXPECT_EQ(keyring.items.at({"Ferrowick.pairing", "host-code"}), bytes("\"7KQ2MX4PHN9T\""));
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), "7KQ2MX4PHN9T");
}

TEST_F(PairingStoreTest, ServiceFollowsTheApplicationId) {
    platform::setApplicationId(std::string(platform::desklingApplicationId));
    EXPECT_EQ(PairingStore::service(), "com.deskling.host.pairing");
    PairingStore::save(keyring, std::string("A"), "host-code");
    EXPECT_EQ(keyring.items.count({"com.deskling.host.pairing", "host-code"}), 1u);
}

TEST_F(PairingStoreTest, SecondSaveGoesThroughTheUpdatePathOnly) {
    PairingStore::save(keyring, std::string("FIRSTCODE123"), "host-code");
    keyring.calls.clear();

    PairingStore::save(keyring, std::string("SECONDCODE45"), "host-code");

    EXPECT_EQ(keyring.calls, (std::vector<InMemoryKeyring::Call>{
                                 {Operation::update, "Ferrowick.pairing", "host-code"}}));
    EXPECT_EQ(keyring.items.size(), 1u);
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), "SECONDCODE45");
}

TEST_F(PairingStoreTest, DeleteRemovesTheItemAndSucceedsWhenThereIsNone) {
    PairingStore::save(keyring, std::string("CODE"), "host-code");
    PairingStore::remove(keyring, "host-code");
    EXPECT_TRUE(keyring.items.empty());
    EXPECT_NO_THROW(PairingStore::remove(keyring, "host-code"));
}

TEST_F(PairingStoreTest, KeyringFailuresSurfaceWithTheirStatusAndText) {
    struct Case {
        Operation failing;
        platform::KeyringStatus status;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Operation::copyMatching, -25293, "The collection is locked",
         "Couldn’t access saved pairing: The collection is locked"},
        {Operation::copyMatching, -25291, "", "Couldn’t access saved pairing: -25291"},
        {Operation::update, -36, "Permission denied",
         "Couldn’t access saved pairing: Permission denied"},
        {Operation::add, -25299, "", "Couldn’t access saved pairing: -25299"},
        {Operation::remove, 42, "", "Couldn’t access saved pairing: 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        InMemoryKeyring failing;
        failing.failWith(c.failing, c.status, c.message);
        try {
            switch (c.failing) {
                case Operation::copyMatching:
                    PairingStore::read<std::string>(failing, "host-code");
                    break;
                case Operation::update:
                case Operation::add:
                    PairingStore::save(failing, std::string("CODE"), "host-code");
                    break;
                case Operation::remove:
                    PairingStore::remove(failing, "host-code");
                    break;
            }
            ADD_FAILURE() << "no error";
        } catch (const PairingStore::StoreError& error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.errorDescription(), c.expected);
            EXPECT_STREQ(error.what(), c.expected.c_str());
        }
        // An update that fails for another reason than a missing item is not followed by an add.
        if (c.failing == Operation::update) {
            EXPECT_EQ(failing.calls.size(), 1u);
        }
    }
}

TEST_F(PairingStoreTest, BareUnquotedDataFailsToDecodeAndStaysAsItWas) {
    keyring.items[{"Ferrowick.pairing", "host-code"}] = bytes("7KQ2MX4PHN9T");
    EXPECT_THROW(PairingStore::read<std::string>(keyring, "host-code"),
                 nlohmann::json::parse_error);
    keyring.items[{"Ferrowick.pairing", "host-code"}] = bytes("42");
    EXPECT_THROW(PairingStore::read<std::string>(keyring, "host-code"), nlohmann::json::type_error);
    EXPECT_EQ(keyring.items.at({"Ferrowick.pairing", "host-code"}), bytes("42"));
}

TEST_F(PairingStoreTest, AZeroByteAfterTheValueFailsToDecodeInsteadOfEndingTheText) {
    using namespace std::string_view_literals;
    for (const auto data : {"\"ABCD-EFGH-JKLM\"\0"sv, "\"ABCD-EFGH-JKLM\"\0\"other\""sv}) {
        keyring.items[{"Ferrowick.pairing", "host-code"}] = bytes(data);
        EXPECT_THROW(PairingStore::read<std::string>(keyring, "host-code"),
                     nlohmann::json::parse_error);
        EXPECT_EQ(keyring.items.at({"Ferrowick.pairing", "host-code"}), bytes(data));
    }
}

TEST_F(PairingStoreTest, ALookupWithoutDataIsAFailureOfStatusZero) {
    PairingStore::save(keyring, std::string("CODE"), "host-code");
    keyring.answerWithoutData(true);
    try {
        PairingStore::read<std::string>(keyring, "host-code");
        ADD_FAILURE() << "no error";
    } catch (const PairingStore::StoreError& error) {
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.errorDescription(), "Couldn’t access saved pairing: 0");
    }
}

TEST_F(PairingStoreTest, AValueThatCannotBeEncodedNeverReachesTheKeyring) {
    EXPECT_THROW(PairingStore::save(keyring, std::string("\xff\xfe"), "host-code"),
                 nlohmann::json::type_error);
    EXPECT_TRUE(keyring.calls.empty());
}

}  // namespace
}  // namespace deskling
