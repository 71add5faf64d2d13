#include <gtest/gtest.h>

#include "app/human_report.h"
#include "app/qr_terminal_art.h"
#include "art_reader.h"

namespace deskling {
namespace {

using Lines = std::vector<std::string>;

const std::string payload = "ferrowick-pair:eyJuYW1lIjoiU3R1ZGlvIn0=";

HostSnapshot idle() {
    HostSnapshot s;
    s.status = "Your computer, ready to go.";
    s.hostID = "6B97312A-9A4E-4BBC-9E85-D966291C03A6";
    s.peerName = "iPhone or iPad";
    s.screenPermission = true;
    s.inputPermission = true;
    s.keyring = "Secret Service (default collection)";
    s.display = ":5";
    return s;
}

HostSnapshot sharing() {
    HostSnapshot s = idle();
    s.status = "Scan the QR in Deskling on your iPhone, or enter the code below.";
    s.sharing = true;
    s.code = "HM53-JYPN-4XFA";
    s.port = 40000;
    s.addresses = {"192.0.2.2", "fd00::2", "127.0.0.1"};
    return s;
}

HostSnapshot advertised() {
    HostSnapshot s = sharing();
    s.serviceName = "Studio";
    s.qrPayload = payload;
    return s;
}

// The lines after the QR payload line: the art, or what is said instead.
Lines afterPayload(const Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "QR payload: " + payload) return Lines(lines.begin() + i + 1, lines.end());
    }
    ADD_FAILURE() << "no QR payload line";
    return {};
}

TEST(HumanReport, TellsTheRunLineByLineAndOnlyWhatChanged) {
    const HumanReport report(TerminalInfo{});
    EXPECT_EQ(report.lines(std::nullopt, idle()),
              (Lines{"Keyring: Secret Service (default collection)",
                     "Status: Your computer, ready to go."}));
    EXPECT_EQ(report.lines(idle(), sharing()),
              (Lines{"Status: Scan the QR in Deskling on your iPhone, or enter the code below.",
                     "Pairing code: HM53-JYPN-4XFA",
                     "Connect by address: 192.0.2.2, fd00::2 or 127.0.0.1, port 40000"}));
    const Lines registered = report.lines(sharing(), advertised());
    ASSERT_GE(registered.size(), 2u);
    EXPECT_EQ(registered[0], "Service name: Studio (_ferrowick._tcp)");
    EXPECT_EQ(registered[1], "QR payload: " + payload);

    HostSnapshot connected = advertised();
    connected.connected = true;
    connected.peerName = "Alice’s iPhone";
    connected.status = "Your desktop is being shared.";
    EXPECT_EQ(report.lines(advertised(), connected),
              (Lines{"Status: Your desktop is being shared.", "A device connected.",
                     "Device: Alice’s iPhone"}));
    HostSnapshot typing = connected;
    typing.receivedInputCount = 12;
    EXPECT_EQ(report.lines(connected, typing), Lines{}) << "input is counted, not told";
    HostSnapshot renamed = typing;
    renamed.peerName = "iPad";
    EXPECT_EQ(report.lines(typing, renamed), Lines{"Device: iPad"});
    HostSnapshot left = advertised();
    EXPECT_EQ(report.lines(renamed, left),
              (Lines{"Status: Scan the QR in Deskling on your iPhone, or enter the code below.",
                     "The device disconnected."}));

    // Connected before the hello: the name follows when the device gives it.
    HostSnapshot unnamed = advertised();
    unnamed.connected = true;
    EXPECT_EQ(report.lines(advertised(), unnamed), Lines{"A device connected."});
    EXPECT_EQ(report.lines(unnamed, connected),
              (Lines{"Status: Your desktop is being shared.", "Device: Alice’s iPhone"}));

    HostSnapshot off = idle();
    off.status = "Sharing is off.";
    EXPECT_EQ(report.lines(left, off), Lines{"Status: Sharing is off."});
}

TEST(HumanReport, SaysWhatTheDisplayCannotDo) {
    const HumanReport report(TerminalInfo{});
    HostSnapshot noInput = idle();
    noInput.inputPermission = false;
    const Lines first = report.lines(std::nullopt, noInput);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1],
              "Input control is not available on this display (no XTEST): devices can watch but "
              "not control.");
    EXPECT_EQ(report.lines(noInput, idle()), Lines{"Input control is available."});
    HostSnapshot noScreen = idle();
    noScreen.screenPermission = false;
    EXPECT_EQ(report.lines(idle(), noScreen),
              Lines{"The display :5 cannot be captured at the moment."});
}

TEST(HumanReport, DrawsTheQrUnlessTheTerminalIsTooNarrow) {
    const auto modules = qr::encode(payload);
    ASSERT_TRUE(modules);
    const int needed = qr::artColumns(*modules);
    const std::size_t artLines = static_cast<std::size_t>((needed + 1) / 2);
    struct Case {
        TerminalInfo terminal;
        bool art;
        bool colours;
    };
    const Case cases[] = {
        {{false, std::nullopt, false}, true, false},  // a file or pipe: plain art
        {{true, needed, false}, true, true},          // exactly wide enough
        {{true, std::nullopt, false}, true, true},    // a terminal of unknown width
        {{true, needed + 40, true}, true, false},     // NO_COLOR
        {{true, needed - 1, false}, false, false},
    };
    for (const Case& c : cases) {
        const Lines lines = afterPayload(HumanReport(c.terminal).lines(sharing(), advertised()));
        if (!c.art) {
            EXPECT_EQ(lines, Lines{"(The terminal is narrower than the QR, which needs " +
                                   std::to_string(needed) + " columns: widen it to see the QR.)"});
            continue;
        }
        ASSERT_EQ(lines.size(), artLines);
        EXPECT_EQ(lines.front().starts_with("\x1b[97;40m"), c.colours);
        const auto rows = testing::readHalfBlockArt(lines);
        ASSERT_TRUE(rows);
        EXPECT_EQ((*rows)[qr::quietZone][qr::quietZone], false) << "finder corner is dark";
    }
}

TEST(HostSnapshotJson, HasEveryKeyWithNullForWhatIsAbsent) {
    const auto json = toJson(idle());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    const std::vector<std::string> expected = {"status",
                                               "sharing",
                                               "starting",
                                               "connected",
                                               "code",
                                               "port",
                                               "serviceName",
                                               "hostID",
                                               "peerName",
                                               "receivedInputCount",
                                               "screenPermission",
                                               "inputPermission",
                                               "screenPermissionCause",
                                               "inputPermissionCause",
                                               "keyring",
                                               "qrPayload",
                                               "addresses",
                                               "display",
                                               "desktop",
                                               "firewall"};
    EXPECT_EQ(keys, expected);
    for (const char* absent : {"code", "port", "serviceName", "qrPayload", "firewall",
                               "screenPermissionCause", "inputPermissionCause"}) {
        EXPECT_TRUE(json[absent].is_null()) << absent;
    }
    HostSnapshot noInput = idle();
    noInput.inputPermission = false;
    noInput.inputPermissionCause = "This X server has no XTEST extension.";
    EXPECT_EQ(toJson(noInput)["inputPermission"], false);
    EXPECT_EQ(toJson(noInput)["inputPermissionCause"], "This X server has no XTEST extension.");
    const auto full = toJson(advertised());
    EXPECT_EQ(full["code"], "HM53-JYPN-4XFA");
    EXPECT_EQ(full["port"], 40000);
    EXPECT_EQ(full["serviceName"], "Studio");
    EXPECT_EQ(full["qrPayload"], payload);
    EXPECT_EQ(full["addresses"].size(), 3u);
    // One line, UTF-8 kept as it is.
    HostSnapshot s = idle();
    s.peerName = "Alice’s\niPhone";
    const std::string line = toJson(s).dump(-1, ' ', false);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("Alice’s\\niPhone"), std::string::npos);
}

}  // namespace
}  // namespace deskling
