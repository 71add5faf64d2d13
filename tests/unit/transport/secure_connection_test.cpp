#include "transport/secure_connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace deskling {
namespace {

std::string hex(const std::array<std::uint8_t, 32>& bytes) {
    std::string text;
    char pair[3];
    for (auto byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// Expected keys computed independently: sha256(b"Ferrowick session v1:" + code).
TEST(SecureConnectionTest, KeyIsSha256OfLabelAndNormalizedCodeWhateverTheTypedForm) {
    const struct {
        const char* typed;
        const char* key;
    } cases[] = {
        {"ABCD-EFGH-2345", "2a7253cb9daa5a2dd147a0a75e10d75d80a2c1cb6b53041bd2b215ebb07fa8b1"},
        {"abcdefgh2345", "2a7253cb9daa5a2dd147a0a75e10d75d80a2c1cb6b53041bd2b215ebb07fa8b1"},
        {" abcd efgh-2345 ", "2a7253cb9daa5a2dd147a0a75e10d75d80a2c1cb6b53041bd2b215ebb07fa8b1"},
        {"ZZZZ-9999-AAAA", "4bcbd76686e8202ff8a98b4e80bd27c99c38bed42927ccfc58fcd774e75dedba"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(SecureConnection::preSharedKey(c.typed)), c.key) << c.typed;
    }
}

TEST(SecureConnectionTest, ParametersOfferOnlyTls12WithTheOnePskSuite) {
    const auto parameters = SecureConnection::parameters("abcd-efgh-2345");
    EXPECT_EQ(parameters.minimumTlsVersion, 0x0303);
    EXPECT_EQ(parameters.maximumTlsVersion, 0x0303);
    EXPECT_FALSE(parameters.tlsResumptionEnabled);
    EXPECT_FALSE(parameters.tlsTicketsEnabled);
    EXPECT_EQ(parameters.cipherSuites, std::vector<std::uint16_t>{0x00A8});
    EXPECT_TRUE(parameters.tcpNoDelay);

    ASSERT_EQ(parameters.preSharedKeys.size(), 1u);
    const auto& psk = parameters.preSharedKeys.front();
    EXPECT_EQ(std::string(psk.identity.begin(), psk.identity.end()), "Ybxdgqldy-i8");
    const auto key = SecureConnection::preSharedKey("ABCDEFGH2345");
    EXPECT_EQ(psk.key, std::vector<std::uint8_t>(key.begin(), key.end()));

    const auto other = SecureConnection::parameters("ABCD-EFGH-2346");
    EXPECT_NE(other.preSharedKeys.front().key, psk.key);
    EXPECT_EQ(other.preSharedKeys.front().identity, psk.identity);
}

}  // namespace
}  // namespace deskling
