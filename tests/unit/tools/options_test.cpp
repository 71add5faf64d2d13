#include "options.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "pairing/pairing_qr.h"

namespace deskling::device {
namespace {

constexpr const char* code = "KMQX-7R2D-H9PZ";

ParsedOptions parse(std::vector<std::string> arguments) {
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return parseOptions(views);
}

DeviceOptions accepted(std::vector<std::string> arguments) {
    const auto parsed = parse(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    EXPECT_TRUE(std::holds_alternative<DeviceOptions>(parsed));
    return std::holds_alternative<DeviceOptions>(parsed) ? std::get<DeviceOptions>(parsed)
                                                         : DeviceOptions{};
}

std::string qr(const PairingQR& record) { return pairingPayload(record).value(); }

TEST(DeviceOptionsTest, ReadsEveryOptionInBothForms) {
    const auto options =
        accepted({"--code", "kmqx 7r2d-h9pz", "--host=192.0.2.7", "--port", "52000",
                  "--name=Test Phone", "--size", "800x600", "--frames", "10", "--seconds=2.5",
                  "--ack-delay", "40", "--save", "out", "--input=-", "--json"});
    EXPECT_EQ(options.code, "kmqx 7r2d-h9pz");  // as typed: the transport normalizes
    EXPECT_EQ(options.host, "192.0.2.7");
    EXPECT_EQ(options.port, 52000);
    EXPECT_FALSE(options.browses());
    EXPECT_EQ(options.name, "Test Phone");
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 600);
    EXPECT_EQ(options.frames, 10u);
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_TRUE(options.acknowledge);
    EXPECT_EQ(options.ackDelayMilliseconds, 40u);
    EXPECT_EQ(options.saveDirectory, "out");
    EXPECT_EQ(options.inputPath, "-");
    EXPECT_TRUE(options.json);
}

TEST(DeviceOptionsTest, DefaultsBrowseAndAcknowledgeAtOnce) {
    const auto options = accepted({"--code", code});
    EXPECT_TRUE(options.browses());
    EXPECT_EQ(options.browseTimeoutSeconds, 5.0);
    EXPECT_EQ(options.name, "Deskling Device");
    EXPECT_TRUE(options.acknowledge);
    EXPECT_EQ(options.ackDelayMilliseconds, 0u);
    EXPECT_FALSE(options.frames || options.seconds || options.json);
    EXPECT_FALSE(accepted({"--code", code, "--no-ack"}).acknowledge);
}

TEST(DeviceOptionsTest, QrGivesTheCodeAndWhatToBrowseForUnlessTheCommandLineSaysOtherwise) {
    const std::string payload = qr({1, "5F2C-HOST", "Office PC", "kmqx-7r2d-h9pz"});
    const auto browsing = accepted({"--qr", payload});
    EXPECT_EQ(browsing.code, "kmqx-7r2d-h9pz");
    EXPECT_EQ(browsing.hostID, "5F2C-HOST");
    EXPECT_EQ(browsing.serviceName, "Office PC");

    // Explicit choices win whichever side of --qr they are on.
    for (const auto& arguments :
         {std::vector<std::string>{"--host-id", "OTHER", "--qr", payload},
          std::vector<std::string>{"--qr", payload, "--host-id", "OTHER"}}) {
        EXPECT_EQ(accepted(arguments).hostID, "OTHER");
    }
    // With an address, nothing is browsed for.
    const auto direct = accepted({"--qr", payload, "--host", "::1", "--port", "9"});
    EXPECT_FALSE(direct.hostID || direct.serviceName);
}

TEST(DeviceOptionsTest, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--bogus", "-h"})));
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"})));
    EXPECT_NE(usageText().find("--host-id"), std::string::npos);
}

TEST(DeviceOptionsTest, RefusesBadOptionsWithAOneLineReason) {
    const std::string base64Garbage = "ferrowick-pair:!!!";
    const std::string notJson = "ferrowick-pair:" + QByteArray("{oops").toBase64().toStdString();
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;  // part of the message
    };
    const std::vector<Case> cases = {
        {{}, "a pairing code is needed"},
        {{"--host", "h", "--port", "1"}, "a pairing code is needed"},
        {{"--code", code, "--qr", qr({1, "H", "N", code})}, "either --code or --qr"},
        {{"--code", "KMQX-7R2D-H9P"}, "--code is not a pairing code"},
        {{"--code", "KMQX-7R2D-H9PI"}, "--code is not a pairing code"},
        {{"--qr", "KMQX-7R2D-H9PZ"}, "--qr is not a pairing QR payload"},
        {{"--qr", base64Garbage}, "--qr is not a pairing QR payload"},
        {{"--qr", notJson}, "--qr is not a pairing QR payload"},
        {{"--qr", qr({2, "H", "N", code})}, "version 2"},
        {{"--qr", qr({1, "H", "N", "short"})}, "not a pairing code"},
        {{"--code", code, "--host", "h"}, "--host needs --port"},
        {{"--code", code, "--port", "9"}, "--port needs --host"},
        {{"--code", code, "--host", "h", "--port", "0"}, "--port needs a number"},
        {{"--code", code, "--host", "h", "--port", "65536"}, "--port needs a number"},
        {{"--code", code, "--host", "h", "--port", "12ab"}, "--port needs a number"},
        {{"--code", code, "--host", "h", "--port", "9", "--host-id", "X"}, "for browsing"},
        {{"--code", code, "--frames", "0"}, "--frames needs"},
        {{"--code", code, "--frames", "-3"}, "--frames needs"},
        {{"--code", code, "--seconds", "0"}, "--seconds needs"},
        {{"--code", code, "--seconds", "nan"}, "--seconds needs"},
        {{"--code", code, "--seconds", "1e9"}, "--seconds needs"},
        {{"--code", code, "--browse-timeout", "-1"}, "--browse-timeout needs"},
        {{"--code", code, "--ack-delay", "1.5"}, "--ack-delay needs"},
        {{"--code", code, "--no-ack", "--ack-delay", "5"}, "cannot be used together"},
        {{"--code", code, "--size", "0x10"}, "--size needs"},
        {{"--code", code, "--size", "800"}, "--size needs"},
        {{"--code", code, "--name", "\xC3\x28"}, "not valid UTF-8"},
        {{"--code", code, "--json=yes"}, "--json takes no value"},
        {{"--code", code, "--frames"}, "--frames needs a value"},
        {{"--code", code, "--frames", "1", "--frames=2"}, "more than once"},
        {{"--code", code, "--colour", "red"}, "unknown option --colour"},
        {{"--code", code, "extra"}, "unexpected argument \"extra\""},
        {{"--code", code, "--"}, "unexpected argument \"--\""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& argument : c.arguments) joined += argument + " ";
        SCOPED_TRACE(joined);
        const auto parsed = parse(c.arguments);
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message.find(c.reason), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace deskling::device
