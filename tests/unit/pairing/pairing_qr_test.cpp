#include "pairing/pairing_qr.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace deskling {
namespace {

using namespace std::string_view_literals;

const PairingQR sample{1, "0D1F6A3C-6E4B-4A8A-9C1E-2B7F3D4E5A6B", "Ana’s Desk", "ABCD-EFGH-JK23"};

std::string base64Part(const std::string& payload) {
    EXPECT_TRUE(payload.starts_with(pairingPayloadPrefix)) << payload;
    return payload.substr(pairingPayloadPrefix.size());
}

std::string fromBase64(const std::string& text) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded) << text;
    return (*decoded).toStdString();
}

TEST(PairingQRTest, JSONHasSortedKeysNoWhitespaceAndUnescapedUTF8) {
    EXPECT_EQ(sample.json(),
              R"({"code":"ABCD-EFGH-JK23","hostID":"0D1F6A3C-6E4B-4A8A-9C1E-2B7F3D4E5A6B",)"
              R"("name":"Ana’s Desk","version":1})");
    // Standard escaping still applies to quotes, backslashes and control characters.
    const PairingQR odd{1, "id", "a\"b\\c\td", "code"};
    EXPECT_EQ(odd.json(), R"({"code":"code","hostID":"id","name":"a\"b\\c\td","version":1})");
}

TEST(PairingQRTest, PayloadIsPrefixAndStandardPaddedBase64OfTheJSON) {
    const auto payload = pairingPayload(sample);
    ASSERT_TRUE(payload);
    // Computed independently of this code.
    EXPECT_EQ(*payload,
              "ferrowick-pair:eyJjb2RlIjoiQUJDRC1FRkdILUpLMjMiLCJob3N0SUQiOiIwRDFGNkEzQy02RTRCLT"
              "RBOEEtOUMxRS0yQjdGM0Q0RTVBNkIiLCJuYW1lIjoiQW5h4oCZcyBEZXNrIiwidmVyc2lvbiI6MX0=");
    EXPECT_EQ(fromBase64(base64Part(*payload)), sample.json());
}

TEST(PairingQRTest, LongNamesStayOnOneLine) {
    PairingQR record = sample;
    for (const std::size_t length : {1u, 2u, 3u, 200u, 1000u}) {
        record.name = std::string(length, 'n') + "é/+";
        const auto payload = pairingPayload(record);
        ASSERT_TRUE(payload);
        const std::string base64 = base64Part(*payload);
        EXPECT_EQ(base64.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(base64.size() % 4, 0u);
        EXPECT_EQ(fromBase64(base64), record.json());
        EXPECT_EQ(PairingQR::fromJSON(fromBase64(base64)), record);
    }
}

TEST(PairingQRTest, NoPayloadForTextThatIsNotUTF8) {
    PairingQR broken = sample;
    broken.name = "bad \xC3";
    EXPECT_FALSE(broken.json());
    EXPECT_FALSE(pairingPayload(broken));
}

TEST(PairingQRTest, DecodesOnlyCompleteRecords) {
    EXPECT_EQ(PairingQR::fromJSON(*sample.json()), sample);
    EXPECT_EQ(PairingQR::fromJSON(R"({"version":2,"name":"n","hostID":"h","code":"c","x":[]})"),
              (PairingQR{2, "h", "n", "c"}));
    for (const std::string_view json : {
             R"({"name":"n","hostID":"h","code":"c"})",
             R"({"version":1,"hostID":"h","code":"c"})",
             R"({"version":1,"name":"n","code":"c"})",
             R"({"version":1,"name":"n","hostID":"h"})",
             R"({"version":null,"name":"n","hostID":"h","code":"c"})",
             R"({"version":1,"name":null,"hostID":"h","code":"c"})",
             R"({"version":"1","name":"n","hostID":"h","code":"c"})",
             R"({"version":1.0,"name":"n","hostID":"h","code":"c"})",
             R"({"version":9223372036854775808,"name":"n","hostID":"h","code":"c"})",
             R"({"version":1,"name":"n","hostID":"h","code":7})",
             R"([1,"n","h","c"])",
             R"({"version":1,"name":"n","hostID":"h","code":"c"}x)",
             "",
         }) {
        EXPECT_FALSE(PairingQR::fromJSON(json)) << json;
    }
    // A zero byte is not the end of the text: what follows it is trailing data.
    EXPECT_FALSE(
        PairingQR::fromJSON("{\"version\":1,\"name\":\"n\",\"hostID\":\"h\",\"code\":\"c\"}\0x"sv));
}

}  // namespace
}  // namespace deskling
