#include "test_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace deskling {
namespace {

using testing::PeerLog;
using testing::runUntil;
using testing::TestHost;

constexpr const char* code = "KMQX-7R2D-H9PZ";

std::string keyHex(const std::string& typedCode) {
    std::string text;
    char pair[3];
    for (auto byte : SecureConnection::preSharedKey(typedCode)) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A device built on our own transport: a client connection wrapped in a PeerConnection.
struct Device {
    Device(TestHost& host, const std::string& typedCode, const std::string& address = "127.0.0.1")
        : peer(std::make_shared<PeerConnection>(
              network.makeConnection(address, host.port(), SecureConnection::parameters(typedCode)),
              host.queue)) {
        testing::observe(peer, log);
        peer->start();
    }
    ~Device() { peer->close("device done"); }

    platform::QtNetwork network;
    std::shared_ptr<PeerLog> log = std::make_shared<PeerLog>();
    std::shared_ptr<PeerConnection> peer;
};

TEST(TlsTransportTest, DeviceTypingTheCodeInLowerCaseExchangesPacketsOverIpv4AndIpv6) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        TestHost host(code);
        // The host speaks first, as soon as the session is ready.
        host.onPeerReady = [](PeerConnection& peer) {
            peer.send(PacketKind::status, bytesOf("{\"hostReady\":true}"));
        };
        host.start();

        Device device(host, "kmqx7r2dh9pz", address);
        ASSERT_TRUE(runUntil([&] { return device.log->packets.size() == 1; }));
        EXPECT_TRUE(device.log->ready);
        EXPECT_EQ(device.log->packets[0],
                  (Packet{PacketKind::status, bytesOf("{\"hostReady\":true}")}));

        // Both directions, a large frame included, in order.
        const Bytes frame(1'500'000, 0x5A);
        device.peer->send(PacketKind::hello, bytesOf("{\"name\":\"Phone\"}"));
        host.peers.at(0)->send(PacketKind::frame, frame);
        device.peer->send(PacketKind::frameAcknowledgement, {});
        ASSERT_TRUE(runUntil(
            [&] { return host.logs[0]->packets.size() == 2 && device.log->packets.size() == 2; }));
        EXPECT_EQ(host.logs[0]->packets[0],
                  (Packet{PacketKind::hello, bytesOf("{\"name\":\"Phone\"}")}));
        EXPECT_EQ(host.logs[0]->packets[1], (Packet{PacketKind::frameAcknowledgement, {}}));
        EXPECT_EQ(device.log->packets[1], (Packet{PacketKind::frame, frame}));

        // The device leaving ends the host's session with the disconnect reason.
        device.peer->close("device leaves");
        ASSERT_TRUE(runUntil([&] { return !host.logs[0]->closes.empty(); }));
        EXPECT_EQ(host.logs[0]->closes,
                  std::vector<std::string>{std::string(PeerConnection::disconnectedReason)});
    }
}

TEST(TlsTransportTest, WrongCodeNeverReachesReady) {
    TestHost host(code);
    host.start();
    Device device(host, "KMQX-7R2D-H9PY");
    ASSERT_TRUE(
        runUntil([&] { return host.logs.size() == 1 && !host.logs[0]->closes.empty(); }, 15));
    ASSERT_TRUE(runUntil([&] { return !device.log->closes.empty(); }, 15));
    EXPECT_FALSE(host.logs[0]->ready);
    EXPECT_FALSE(device.log->ready);
    EXPECT_TRUE(host.logs[0]->closes[0] == PeerConnection::connectionFailedReason ||
                host.logs[0]->closes[0] == PeerConnection::handshakeTimeoutReason)
        << host.logs[0]->closes[0];
}

struct ClientRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs an external TLS client against the host, ends its input once `until` holds (or at
// once), and collects what it printed.
ClientRun runClient(const QString& program, const QStringList& arguments,
                    const std::function<bool(const QByteArray&)>& until) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(5000));
    QByteArray output;
    QObject::connect(&process, &QProcess::readyRead, [&] { output += process.readAll(); });
    runUntil([&] { return until(output) || process.state() == QProcess::NotRunning; }, 15);
    process.closeWriteChannel();
    runUntil([&] { return process.state() == QProcess::NotRunning; }, 15);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    output += process.readAll();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

QStringList opensslArguments(std::uint16_t port, QStringList extra) {
    return QStringList{"s_client", "-connect", QString("127.0.0.1:%1").arg(port)} + extra;
}

TEST(TlsTransportTest, IndependentPskClientsCompleteTheHandshakeAndReceiveAFramedPacket) {
    const QString key = QString::fromStdString(keyHex(code));
    const QByteArray expected = QByteArray::fromRawData("\x00\x00\x00\x05\x05hello", 10);
    const struct {
        QString program;
        std::function<QStringList(std::uint16_t)> arguments;
    } clients[] = {
        {"openssl",
         [&](std::uint16_t port) {
             return opensslArguments(port, {"-tls1_2", "-psk", key, "-psk_identity", "Ybxdgqldy-i8",
                                            "-cipher", "PSK-AES128-GCM-SHA256", "-brief"});
         }},
        {"gnutls-cli",
         [&](std::uint16_t port) {
             return QStringList{
                 "-p",
                 QString::number(port),
                 "127.0.0.1",
                 "--pskusername=Ybxdgqldy-i8",
                 "--pskkey=" + key,
                 "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+PSK:-CIPHER-ALL:+AES-128-GCM"};
         }},
    };
    // Then a packet written in pieces, as frames are: an empty piece, one longer than a TLS
    // record, and small ones around it must arrive as one packet behind one header.
    const auto pieces = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"<frame", "", std::string(40000, 'x'), "frame>"});
    QByteArray piecesPacket = QByteArray::fromRawData("\x00\x00\x9c\x4c\x01", 5);
    for (const auto& piece : *pieces) piecesPacket += QByteArray::fromStdString(piece);
    for (const auto& client : clients) {
        SCOPED_TRACE(client.program.toStdString());
        TestHost host(code);
        host.onPeerReady = [pieces](PeerConnection& peer) {
            peer.send(PacketKind::status, bytesOf("hello"));
            platform::MessagePieces payload;
            for (const auto& piece : *pieces) {
                payload.pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                            piece.size());
            }
            payload.owner = pieces;
            peer.sendPieces(PacketKind::frame, std::move(payload));
        };
        host.start();
        const auto run = runClient(client.program, client.arguments(host.port()),
                                   [&](const QByteArray& output) {
                                       return output.contains(expected + piecesPacket);
                                   });
        EXPECT_TRUE(run.output.contains(expected + piecesPacket))
            << run.output.left(200).toStdString();
        ASSERT_EQ(host.logs.size(), 1u);
        EXPECT_TRUE(host.logs[0]->ready);
        ASSERT_TRUE(runUntil([&] { return !host.logs[0]->closes.empty(); }));
        EXPECT_EQ(host.logs[0]->closes[0], PeerConnection::disconnectedReason);
    }
}

TEST(TlsTransportTest, ClientsOfferingTls13OrCertificateSuitesAreRefused) {
    const QString key = QString::fromStdString(keyHex(code));
    const QStringList offers[] = {
        {"-tls1_3", "-psk", key, "-psk_identity", "Ybxdgqldy-i8", "-brief"},
        {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256:AES128-GCM-SHA256", "-brief"},
        // The right suite and key under another identity.
        {"-tls1_2", "-psk", key, "-psk_identity", "someone-else", "-cipher",
         "PSK-AES128-GCM-SHA256", "-brief"},
    };
    for (const auto& offer : offers) {
        SCOPED_TRACE(offer.join(' ').toStdString());
        TestHost host(code);
        host.start();
        const auto run = runClient("openssl", opensslArguments(host.port(), offer),
                                   [](const QByteArray&) { return false; });
        EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
        ASSERT_TRUE(
            runUntil([&] { return host.logs.size() == 1 && !host.logs[0]->closes.empty(); }));
        EXPECT_FALSE(host.logs[0]->ready);
        EXPECT_EQ(host.logs[0]->closes[0], PeerConnection::connectionFailedReason);
    }
}

TEST(TlsTransportTest, ConnectionRefusedUnstartedIsClosedBeforeAnyTlsByte) {
    platform::QtMainQueue queue;
    platform::QtNetwork network;
    auto listener = network.makeListener(SecureConnection::parameters(code));
    bool ready = false;
    int refused = 0;
    listener->setStateUpdateHandler([&](platform::ListenerState state, const auto&) {
        ready = ready || state == platform::ListenerState::ready;
    });
    // What the host does with a second device while one is connected.
    listener->setNewConnectionHandler([&](std::shared_ptr<platform::Connection> connection) {
        ++refused;
        connection->cancel();
    });
    listener->start(queue);
    ASSERT_TRUE(runUntil([&] { return ready; }));
    const QString key = QString::fromStdString(keyHex(code));
    const auto run = runClient(
        "openssl",
        opensslArguments(*listener->port(), {"-tls1_2", "-psk", key, "-psk_identity",
                                             "Ybxdgqldy-i8", "-cipher", "PSK-AES128-GCM-SHA256"}),
        [](const QByteArray&) { return false; });
    EXPECT_EQ(refused, 1);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("SSL handshake has read 0 bytes")) << run.output.toStdString();
    listener->cancel();
}

// accept() failing for lack of descriptors makes Qt stop accepting; the listener must not stay
// deaf once descriptors are free again while it still reports ready.
TEST(TlsTransportTest, ListenerAcceptsAgainAfterRunningOutOfDescriptors) {
    platform::QtMainQueue queue;
    platform::QtNetwork network;
    auto listener = network.makeListener(SecureConnection::parameters(code));
    bool ready = false;
    int accepted = 0;
    listener->setStateUpdateHandler([&](platform::ListenerState state, const auto&) {
        ready = ready || state == platform::ListenerState::ready;
    });
    listener->setNewConnectionHandler([&](std::shared_ptr<platform::Connection> connection) {
        ++accepted;
        connection->cancel();
    });
    listener->start(queue);
    ASSERT_TRUE(runUntil([&] { return ready; }));

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*listener->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(client) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    for (int fd = ::dup(client); fd >= 0; fd = ::dup(client)) filler.push_back(fd);
    // Queued by the kernel; the listener's accept() now fails with EMFILE.
    const bool connected =
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    testing::runFor(0.3);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    EXPECT_EQ(accepted, 0);

    EXPECT_TRUE(runUntil([&] { return accepted == 1; }, 10));
    ::close(client);
    listener->cancel();
}

TEST(TlsTransportTest, CancelReportsLaterAndOnlyToAHandlerStillInstalled) {
    TestHost host(code);
    host.start();
    platform::QtNetwork network;
    for (bool keepHandler : {true, false}) {
        SCOPED_TRACE(keepHandler ? "handler kept" : "handler removed");
        auto connection =
            network.makeConnection("127.0.0.1", host.port(), SecureConnection::parameters(code));
        std::vector<platform::ConnectionState> states;
        connection->setStateUpdateHandler(
            [&](platform::ConnectionState state, const auto&) { states.push_back(state); });
        connection->start(host.queue);
        ASSERT_TRUE(runUntil(
            [&] { return !states.empty() && states.back() == platform::ConnectionState::ready; }));
        states.clear();
        if (!keepHandler) connection->setStateUpdateHandler({});
        connection->cancel();
        EXPECT_TRUE(states.empty());  // never from inside the call
        testing::runFor(0.2);
        if (keepHandler) {
            EXPECT_EQ(states,
                      std::vector<platform::ConnectionState>{platform::ConnectionState::cancelled});
        } else {
            EXPECT_TRUE(states.empty());
        }
    }
}

TEST(TlsTransportTest, SessionsAreNeverResumed) {
    TestHost host(code);
    host.start();
    const QString key = QString::fromStdString(keyHex(code));
    // -reconnect connects six times offering the first session's identifier again.
    const auto run = runClient(
        "openssl",
        opensslArguments(host.port(), {"-tls1_2", "-psk", key, "-psk_identity", "Ybxdgqldy-i8",
                                       "-cipher", "PSK-AES128-GCM-SHA256", "-reconnect"}),
        [&](const QByteArray&) {
            return std::count_if(host.logs.begin(), host.logs.end(),
                                 [](const auto& log) { return log->ready; }) == 6;
        });
    EXPECT_EQ(run.output.count("New, TLSv1.2, Cipher is PSK-AES128-GCM-SHA256"), 6)
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("Reused")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("TLS session ticket:"));
}

TEST(TlsTransportTest, OversizedHeaderClosesTheSessionWithoutWaitingForItsPayload) {
    TestHost host(code);
    host.start();
    platform::QtNetwork network;
    auto raw = network.makeConnection("127.0.0.1", host.port(), SecureConnection::parameters(code));
    bool ready = false;
    raw->setStateUpdateHandler([&](platform::ConnectionState state, const auto&) {
        if (state == platform::ConnectionState::ready) ready = true;
    });
    raw->start(host.queue);
    ASSERT_TRUE(runUntil([&] { return ready; }));
    // Declares 4,194,305 bytes of payload and sends none of it.
    raw->send({0x00, 0x40, 0x00, 0x01, 0x01}, nullptr);
    ASSERT_TRUE(runUntil([&] { return !host.logs[0]->closes.empty(); }, 3));
    EXPECT_EQ(host.logs[0]->closes[0], PeerConnection::invalidMessageReason);
    bool ended = false;
    raw->receive(1, 65'536, [&](std::vector<std::uint8_t>, bool isComplete, const auto& error) {
        ended = isComplete || error.has_value();
    });
    EXPECT_TRUE(runUntil([&] { return ended; }, 3));
    raw->cancel();
}

TEST(TlsTransportTest, SilentTcpClientIsClosedAtTheHandshakeDeadline) {
    TestHost host(code);
    host.start();
    QTcpSocket silent;
    bool disconnected = false;
    QObject::connect(&silent, &QTcpSocket::disconnected, [&] { disconnected = true; });
    QElapsedTimer clock;
    clock.start();
    silent.connectToHost("127.0.0.1", host.port());
    ASSERT_TRUE(
        runUntil([&] { return host.logs.size() == 1 && !host.logs[0]->closes.empty(); }, 20));
    EXPECT_GE(clock.elapsed(), 11'500);
    EXPECT_EQ(host.logs[0]->closes[0], PeerConnection::handshakeTimeoutReason);
    EXPECT_TRUE(runUntil([&] { return disconnected; }, 3));
}

TEST(TlsTransportTest, BufferedBytesStayUnderOnePacketAndOneChunkWhileFlooded) {
    TestHost host(code);
    std::size_t largestBuffer = 0;
    host.start();
    Device device(host, code);
    ASSERT_TRUE(runUntil([&] { return host.logs.size() == 1 && host.logs[0]->ready; }));
    auto& hostPeer = *host.peers[0];
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        largestBuffer = std::max(largestBuffer, hostPeer.bufferedByteCount());
    });
    sampler.start(0);

    const Bytes largest(PacketBuffer::maximumPayloadLength, 0xC3);
    for (int i = 0; i < 24; ++i) device.peer->send(PacketKind::frame, largest);
    int delivered = 0;
    // Payloads are dropped as they come, so only the transport's own buffering remains.
    hostPeer.onPacket = [&](PacketKind, Bytes payload) {
        ++delivered;
        EXPECT_EQ(payload.size(), largest.size());
        largestBuffer = std::max(largestBuffer, hostPeer.bufferedByteCount());
    };
    ASSERT_TRUE(runUntil([&] { return delivered == 24; }, 60));
    EXPECT_LE(largestBuffer, PacketBuffer::headerLength + PacketBuffer::maximumPayloadLength +
                                 PeerConnection::receiveChunkLength);
    EXPECT_TRUE(host.logs[0]->closes.empty());
}

// The host counts handshakes per source address: an IPv4 device reaching the dual-stack
// listener must count as its IPv4 address, known before the connection is started.
TEST(TlsTransportTest, AcceptedConnectionsNameTheirRemoteAddressBeforeStarting) {
    platform::QtMainQueue queue;
    platform::QtNetwork network;
    auto listener = network.makeListener(SecureConnection::parameters(code));
    bool ready = false;
    std::vector<std::string> addresses;
    listener->setStateUpdateHandler([&](platform::ListenerState state, const auto&) {
        ready = ready || state == platform::ListenerState::ready;
    });
    listener->setNewConnectionHandler([&](std::shared_ptr<platform::Connection> connection) {
        addresses.push_back(connection->remoteAddress());
        connection->cancel();
    });
    listener->start(queue);
    ASSERT_TRUE(runUntil([&] { return ready; }));
    for (const char* address : {"127.0.0.1", "::1"}) {
        const std::size_t before = addresses.size();
        QTcpSocket client;
        client.connectToHost(QString::fromLatin1(address), *listener->port());
        ASSERT_TRUE(runUntil([&] { return addresses.size() > before; })) << address;
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
    listener->cancel();
}

}  // namespace
}  // namespace deskling
