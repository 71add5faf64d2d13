// The built deskling-host against peers that do not play by the rules, on loopback: raw TCP
// before any TLS, broken packets after the handshake, and TLS it must refuse. A well-behaved
// device (deskling-device) shows that the host keeps serving throughout.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "raw_peers.h"
#include "raw_session.h"
#include "running_host.h"
#include "tls_peer.h"

namespace deskling::robustness {
namespace {

constexpr std::string_view handshakeTimeoutReason =
    "Couldn\u2019t connect. Check the pairing code and that both devices are on the same Wi-Fi.";
constexpr std::string_view connectionFailedReason =
    "Connection failed. Check the pairing code, Wi-Fi, and this computer\u2019s firewall.";
constexpr std::string_view invalidMessageReason = "The other device sent an invalid message.";
constexpr std::string_view disconnectedReason = "The other device disconnected.";
constexpr std::string_view incompatibleVersionReason = "Incompatible Deskling version.";
constexpr std::string_view stoppedRespondingReason =
    "The iPhone stopped responding. Connect again to resume.";

constexpr std::size_t maximumPacket = 5 + 4'194'304;
constexpr std::size_t receiveChunk = 65'536;
// A growing buffer may briefly hold its old and new storage; the allocator keeps some slack.
constexpr std::size_t bufferGrowthAllowance = 4u << 20;

#if defined(__SANITIZE_ADDRESS__)
// ASan keeps freed memory in quarantine: resident size says nothing about what the host holds.
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

std::function<bool(const nlohmann::json&)> isEvent(const std::string& name) {
    return [name](const nlohmann::json& event) { return event.value("event", "") == name; };
}

std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
}

void paintScreen(const char* colour) {
    ChildProcess painter({"/usr/bin/xsetroot", "-solid", colour});
    painter.wait(10);
}

class HostilePeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        user_ = new ThrowawayUser;
        host_ = new RunningHost(*user_);
    }

    static void TearDownTestSuite() {
        // The shared X server's root window back as it started, for the tests after these.
        ChildProcess({"/usr/bin/xsetroot", "-def"}).wait(10);
        host_->process.signal(SIGTERM);
        host_->process.wait(15);
        delete host_;
        delete user_;
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test starts the X server";
        ASSERT_TRUE(host_->waitUntilShared()) << host_->process.standardError();
    }

    // A good device's whole session: connects, streams one frame, ends cleanly.
    void expectAGoodDeviceStillConnects() {
        auto device = startDevice(*host_, {"--frames", "1"});
        EXPECT_EQ(device->wait(30), 0) << device->standardError();
        EXPECT_TRUE(host_->waitFor("connected", false, 10, host_->stateCount() - 1));
    }

    // The host's resident memory now, printed with its growth since `baseline`.
    static std::size_t reportMemory(std::size_t baseline, const std::string& what) {
        const std::size_t now = residentBytes(host_->process.pid());
        const std::size_t grown = now > baseline ? now - baseline : 0;
        std::cout << what << ": host RSS " << now / 1024 << " KiB (+" << grown / 1024 << " KiB)\n";
        return grown;
    }

    static ThrowawayUser* user_;
    static RunningHost* host_;
};

ThrowawayUser* HostilePeerTest::user_ = nullptr;
RunningHost* HostilePeerTest::host_ = nullptr;

TEST_F(HostilePeerTest, WhileADeviceStreamsEveryOtherConnectionIsClosedBeforeTls) {
    RunningHost& host = *host_;
    // Ended by an interrupt once the checks are done, however long they took.
    auto device = startDevice(host, {"--seconds", "600"});
    ASSERT_TRUE(device->waitFor(isEvent("hello"), 20)) << device->standardError();
    ASSERT_TRUE(device->waitFor(isEvent("frame"), 20)) << device->standardError();
    const std::size_t baselineFiles = openFileCount(host.process.pid());
    const std::size_t statusBefore = countEvents(*device, "status");

    {
        TcpPeer silent(host.port);
        TcpPeer halfOpen(host.port);
        halfOpen.shutdownWriting();
        TcpPeer slow(host.port);
        for (const char byte : std::string("\x16\x03\x01")) {
            slow.send(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        for (TcpPeer* peer : {&silent, &halfOpen, &slow}) {
            ASSERT_TRUE(peer->connected());
            EXPECT_TRUE(peer->waitUntilClosed(10));
            EXPECT_EQ(peer->received(), "") << "no TLS byte before refusing";
        }
    }

    // A flood: all open at once, each closed by the host without a byte.
    {
        std::vector<std::unique_ptr<TcpPeer>> flood;
        for (int i = 0; i < 500; ++i) flood.push_back(std::make_unique<TcpPeer>(host.port));
        std::size_t closed = 0;
        std::size_t silentlyClosed = 0;
        for (auto& peer : flood) {
            if (peer->connected() && peer->waitUntilClosed(10)) {
                ++closed;
                silentlyClosed += peer->received().empty();
            }
        }
        EXPECT_EQ(closed, 500u);
        EXPECT_EQ(silentlyClosed, 500u);
    }
    std::size_t files = openFileCount(host.process.pid());
    for (int i = 0; i < 100 && files > baselineFiles; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        files = openFileCount(host.process.pid());
    }
    EXPECT_LE(files, baselineFiles) << "descriptors after the flood";

    // The right code does not get a second session either.
    auto second = openssl(host.port, pairedOptions(host.code));
    second->closeInput();
    EXPECT_NE(second->wait(15), 0);
    EXPECT_FALSE(handshakeCompleted(*second)) << second->standardError();

    // The device was served throughout: status every second, and frames of a changing screen.
    const std::size_t framesBefore = device->objects().size();
    paintScreen("#204080");
    EXPECT_TRUE(device->waitFor(isEvent("frame"), 10, framesBefore)) << device->standardError();
    EXPECT_GT(countEvents(*device, "status"), statusBefore);
    device->signal(SIGINT);
    EXPECT_EQ(device->wait(20), 0) << device->standardError();
    const auto summary = device->objects().back();
    EXPECT_EQ(summary.value("event", ""), "summary");
    EXPECT_GE(summary.value("frames", 0), 2);
}

TEST_F(HostilePeerTest, SilentHandshakesFromAStrangerDoNotKeepThePairedDeviceOut) {
    RunningHost& host = *host_;
    // The stranger's own address: the device connects from 127.0.0.1.
    const std::string stranger = "127.0.0.2";
    std::vector<std::unique_ptr<TcpPeer>> silent;
    for (int i = 0; i < 2; ++i) silent.push_back(std::make_unique<TcpPeer>(host.port, stranger));
    // Fresh connections in a loop, each held open until the next.
    std::atomic<bool> looping{true};
    std::atomic<int> refused{0};
    std::thread loop([&] {
        while (looping) {
            TcpPeer fresh(host.port, stranger);
            if (fresh.connected() && fresh.waitUntilClosed(0.2)) ++refused;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto launched = std::chrono::steady_clock::now();
    auto device = startDevice(host, {"--seconds", "600"});
    const bool framed = device->waitFor(isEvent("frame"), 20).has_value();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - launched;
    std::cout << "first frame " << elapsed.count() << " s after the device started\n";
    looping = false;
    loop.join();
    EXPECT_TRUE(framed) << device->standardError();
    // The device is not held back by the strangers' deadlines: 2 s, more where a sanitizer
    // slows the host's first frame, still well within one handshake deadline.
    EXPECT_LE(elapsed.count(), underAddressSanitizer ? 6.0 : 2.0);
    EXPECT_GT(refused.load(), 0) << "a third handshake from one address is refused";
    for (auto& peer : silent) {
        ASSERT_TRUE(peer->connected());
        EXPECT_TRUE(peer->waitUntilClosed(5)) << "closed once the device connected";
        EXPECT_EQ(peer->received(), "");
    }
    device->signal(SIGINT);
    EXPECT_EQ(device->wait(20), 0) << device->standardError();
}

TEST_F(HostilePeerTest, AHandshakeThatNeverFinishesEndsAtItsDeadline) {
    RunningHost& host = *host_;
    std::size_t from = host.stateCount();
    TcpPeer slow(host.port);
    std::atomic<bool> trickling{true};
    // One byte of a TLS client hello a second: activity does not extend the deadline.
    std::thread trickle([&] {
        const std::string start("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
        for (std::size_t i = 0; trickling && slow.send(start.substr(i % start.size(), 1)); ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    EXPECT_TRUE(host.waitForStatus(endedWith(handshakeTimeoutReason), 30, from))
        << host.lastState();
    EXPECT_TRUE(slow.waitUntilClosed(10));
    trickling = false;
    trickle.join();

    // Half-open: the client's end of stream fails the handshake at once.
    from = host.stateCount();
    TcpPeer halfOpen(host.port);
    halfOpen.shutdownWriting();
    EXPECT_TRUE(halfOpen.waitUntilClosed(20));
    EXPECT_TRUE(host.waitForStatus(endedWith(connectionFailedReason), 20, from))
        << host.lastState();

    expectAGoodDeviceStillConnects();
}

struct PacketCase {
    const char* name;
    std::string bytes;
    // Empty when the host keeps the connection.
    std::string_view closeReason;
    // When kept: the host's input count afterwards.
    int inputCount = 0;
};

std::string input(int dx) {
    return packet(2, R"({"action":"move","x":)" + std::to_string(dx) + R"(,"y":0})");
}

std::vector<PacketCase> packetCases() {
    const std::string move = R"({"action":"move","x":0,"y":0})";
    const std::string hello = R"({"version":1,"name":"Edge","width":390,"height":844})";
    std::string burst;
    for (int i = 0; i < 10'000; ++i) burst += packet(2, move);
    std::string acknowledgements;
    for (int i = 0; i < 10'000; ++i) acknowledgements += packet(4, "");
    return {
        {"unknown kind", packet(9, "x"), invalidMessageReason},
        {"kind zero", packet(0, ""), invalidMessageReason},
        {"text garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", invalidMessageReason},
        {"length above 4 MiB", header(4'194'305, 2), invalidMessageReason},
        {"hello at 4096 bytes", packet(3, padded(hello, 4096)), {}},
        {"hello past 4096 bytes", packet(3, padded(hello, 4097)), incompatibleVersionReason},
        {"hello that is not JSON", packet(3, "\xff\xfe"), incompatibleVersionReason},
        {"input at 1024 bytes", packet(2, padded(move, 1024)) + input(0), {}, 2},
        {"input past 1024 bytes is dropped", packet(2, padded(move, 1025)) + input(0), {}, 1},
        {"input that is not JSON is dropped", packet(2, "{") + input(0), {}, 1},
        {"10,000 inputs in one burst", burst, {}, 10'000},
        {"10,000 acknowledgements", acknowledgements + input(0), {}, 1},
        {"frame and status packets from a device",
         packet(1, "x") + packet(5, "{}") + input(0),
         {},
         1},
    };
}

TEST_F(HostilePeerTest, BrokenPacketsAfterTheHandshakeEndOrAreDroppedAsTheProtocolSays) {
    RunningHost& host = *host_;
    expectAGoodDeviceStillConnects();  // the capture path has run once: the memory baseline
    const std::size_t baseline = reportMemory(0, "after one session");

    for (const auto& packetCase : packetCases()) {
        SCOPED_TRACE(packetCase.name);
        RawSession session(host);
        const auto from = host.waitFor("connected", true, 20, host.stateCount());
        ASSERT_TRUE(from) << session.client().standardError();
        ASSERT_TRUE(session.write(packetCase.bytes));
        if (!packetCase.closeReason.empty()) {
            EXPECT_TRUE(host.waitForStatus(endedWith(packetCase.closeReason), 20, *from))
                << host.lastState();
            EXPECT_GE(session.client().wait(10), 0);
        } else {
            if (packetCase.inputCount > 0) {
                EXPECT_TRUE(host.waitFor("receivedInputCount", packetCase.inputCount, 30, *from))
                    << host.lastState();
            } else {
                EXPECT_TRUE(host.waitFor("peerName", "Edge", 20, *from)) << host.lastState();
            }
            EXPECT_EQ(host.lastState().value("connected", false), true);
            reportMemory(baseline, packetCase.name);
            session.close();
            EXPECT_TRUE(host.waitForStatus(endedWith(disconnectedReason), 20, *from))
                << host.lastState();
        }
    }
    expectAGoodDeviceStillConnects();
}

TEST_F(HostilePeerTest, AStalledPacketOfFourMebibytesHoldsAtMostThatUntilAFrameGoesUnanswered) {
    RunningHost& host = *host_;
    const std::size_t from = host.stateCount();
    RawSession session(host);
    ASSERT_TRUE(host.waitFor("connected", true, 20, from)) << session.client().standardError();
    // The same session idle first, so that only the stalled packet differs.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t baseline = reportMemory(0, "idle session");
    session.stopAcknowledging();
    // The whole announced payload but its last byte, then silence.
    ASSERT_TRUE(session.write(header(4'194'304, 2) + std::string(4'194'303, '\0')));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t grown = reportMemory(baseline, "4 MiB announced, all but one byte sent");
    if (!underAddressSanitizer) {
        EXPECT_LT(grown, maximumPacket + receiveChunk + bufferGrowthAllowance);
    }
    EXPECT_EQ(host.lastState().value("connected", false), true);
    // A changing screen puts a frame in flight that this peer can never acknowledge.
    paintScreen("#803020");
    EXPECT_TRUE(host.waitForStatus(endedWith(stoppedRespondingReason), 30, from))
        << host.lastState();
    expectAGoodDeviceStillConnects();
}

struct TlsCase {
    const char* name;
    bool gnutls = false;
    std::vector<std::string> options;
};

std::vector<TlsCase> tlsCases(const std::string& code) {
    const std::string key = pskHex(code);
    const std::string identity = "Ybxdgqldy-i8";
    const std::string wrongKey = pskHex("ZZZZ-ZZZZ-ZZZZ");
    return {
        {"TLS 1.3 with the right key", false, {"-tls1_3", "-psk", key, "-psk_identity", identity}},
        {"TLS 1.1 with the right key",
         false,
         {"-tls1_1", "-cipher", "PSK-AES128-CBC-SHA:@SECLEVEL=0", "-psk", key, "-psk_identity",
          identity}},
        {"TLS 1.0 with the right key",
         false,
         {"-tls1", "-cipher", "PSK-AES128-CBC-SHA:@SECLEVEL=0", "-psk", key, "-psk_identity",
          identity}},
        {"certificate suites only", false, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}},
        {"another PSK suite",
         false,
         {"-tls1_2", "-cipher", "PSK-AES256-GCM-SHA384", "-psk", key, "-psk_identity", identity}},
        {"a foreign identity",
         false,
         {"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-psk", key, "-psk_identity",
          "someone-else"}},
        {"gnutls with the wrong key",
         true,
         {"--pskusername=" + identity, "--pskkey=" + wrongKey,
          "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+PSK:-CIPHER-ALL:+AES-128-GCM"}},
        {"gnutls TLS 1.3 with the right key",
         true,
         {"--pskusername=" + identity, "--pskkey=" + key,
          "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+PSK"}},
    };
}

TEST_F(HostilePeerTest, TlsOtherThanThePairedSuiteNeverConnects) {
    RunningHost& host = *host_;
    auto cases = tlsCases(host.code);
    // A wrong code, tried again and again: no lockout, no success.
    for (int i = 0; i < 5; ++i) {
        cases.push_back(
            {"a wrong code",
             false,
             {"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-psk",
              pskHex("WRNG-" + std::to_string(1000 + i)), "-psk_identity", "Ybxdgqldy-i8"}});
    }
    for (const auto& tlsCase : cases) {
        SCOPED_TRACE(tlsCase.name);
        const std::size_t from = host.stateCount();
        auto client = tlsCase.gnutls ? gnutls(host.port, tlsCase.options)
                                     : openssl(host.port, tlsCase.options);
        client->closeInput();
        client->wait(20);
        EXPECT_FALSE(handshakeCompleted(*client)) << client->standardError();
        EXPECT_FALSE(host.waitFor("connected", true, 0, from));
        std::cout << tlsCase.name << ": " << lastLine(client->standardError()) << "\n";
    }
    // States are printed on change: a run of failures shows as one.
    EXPECT_EQ(host.lastState().value("status", ""), endedWith(connectionFailedReason));
    expectAGoodDeviceStillConnects();
}

TEST_F(HostilePeerTest, RenegotiationIsRefusedAndEndsTheSession) {
    RunningHost& host = *host_;
    const std::size_t from = host.stateCount();
    auto options = pairedOptions(host.code);
    options.pop_back();  // commands on: "R" asks for renegotiation
    auto client = openssl(host.port, options);
    ASSERT_TRUE(host.waitFor("connected", true, 20, from)) << client->standardError();
    client->write("R\n");
    const auto ended = host.process.waitFor(
        [](const nlohmann::json& state) { return !state.value("connected", true); }, 20, from + 1);
    std::cout << "after renegotiation: " << host.lastState().value("status", "") << "\n"
              << client->standardError() << "\n";
    client->closeInput();
    client->wait(10);
    EXPECT_TRUE(ended);
    // The host refuses with the no-renegotiation alert; a frame already on its way may reach
    // the client first, which then stops at that record instead. Either way nothing was
    // renegotiated.
    const std::string said = client->standardError();
    EXPECT_TRUE(said.find("no renegotiation") != std::string::npos ||
                said.find("unexpected record") != std::string::npos)
        << "the host refuses the renegotiation: " << said;
    EXPECT_EQ(said.find("Secure Renegotiation IS supported\nNEW"), std::string::npos);
    expectAGoodDeviceStillConnects();
}

TEST_F(HostilePeerTest, AClosingHostAnnouncesTheEndWithCloseNotify) {
    RunningHost& host = *host_;
    const std::size_t from = host.stateCount();
    TlsPeer peer(host.port, host.code, {});
    ASSERT_TRUE(peer.ready()) << peer.failure();
    ASSERT_TRUE(host.waitFor("connected", true, 20, from));
    // A hello of another version: the host ends the session on purpose.
    ASSERT_TRUE(peer.write(packet(3, R"({"version":2,"name":"Old","width":1,"height":1})")));
    const auto ending = peer.readUntilEnd(10);
    EXPECT_EQ(ending, TlsPeer::Ending::closeNotify) << describe(ending);
    EXPECT_TRUE(host.waitForStatus(endedWith(incompatibleVersionReason), 10, from));
    expectAGoodDeviceStillConnects();
}

}  // namespace
}  // namespace deskling::robustness
