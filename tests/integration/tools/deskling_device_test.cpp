#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "device_run.h"
#include "fake_host.h"
#include "test_jpeg.h"

namespace deskling::testing {
namespace {

constexpr const char* code = "KMQX-7R2D-H9PZ";

const DesktopHello hostHello{1, "Test Host", 1440, 900, "HOST-ID-1", true};
const HostControlStatus hostStatus{true, 0, "Accessibility"};

std::vector<Packet> ofKind(const std::vector<Packet>& packets, PacketKind kind) {
    std::vector<Packet> found;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(found),
                 [kind](const Packet& packet) { return packet.kind == kind; });
    return found;
}

QStringList direct(const FakeHost& host, QStringList more, const char* pairingCode = code) {
    QStringList arguments = {"--code",    pairingCode, "--host",
                             "127.0.0.1", "--port",    QString::number(host.port())};
    return arguments + more;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The device reads the script from standard input while it runs; the host closes once it has
// both inputs and both acknowledgements, which with no --frames or --seconds is a clean end.
TEST(DesklingDeviceTest, StreamsAcknowledgesSavesAndSendsScriptedInput) {
    const Bytes first = makeJpeg(64, 48);
    const Bytes second = makeJpeg(30, 20);
    FakeHost host(code,
                  {{helloPacket(hostHello), statusPacket(hostStatus), {PacketKind::frame, first}},
                   {second},
                   [](const std::vector<Packet>& received) {
                       return ofKind(received, PacketKind::input).size() == 2 &&
                              ofKind(received, PacketKind::frameAcknowledgement).size() == 2;
                   }});
    ASSERT_TRUE(host.start());
    QTemporaryDir saved;
    const std::string script =
        "# pointer first\n"
        "{\"action\":\"move\",\"x\":10,\"y\":20}\n"
        "{\"sleep\": 0.05}\n"
        "\n"
        "{\"action\":\"keyPress\",\"x\":0,\"y\":0,\"keyCode\":36,\"modifiers\":[\"shift\"]}\n";

    const auto run = runDevice(direct(host, {"--json", "--name", "Integration Phone", "--size",
                                             "390x844", "--save", saved.path(), "--input", "-"}),
                               script);

    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.names().front(), "connected");
    EXPECT_EQ(run.names().back(), "summary");

    const auto hello = run.named("hello").at(0);
    EXPECT_EQ(hello["version"], 1);
    EXPECT_EQ(hello["name"], "Test Host");
    EXPECT_EQ(hello["width"], 1440);
    EXPECT_EQ(hello["height"], 900);
    EXPECT_EQ(hello["hostID"], "HOST-ID-1");
    EXPECT_EQ(hello["supportsKeyboard"], true);
    const auto status = run.named("status").at(0);
    EXPECT_EQ(status["inputAllowed"], true);
    EXPECT_EQ(status["receivedInputCount"], 0);
    EXPECT_EQ(status["permissionName"], "Accessibility");

    const auto frames = run.named("frame");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["index"], 1);
    EXPECT_EQ(frames[0]["bytes"], first.size());
    EXPECT_EQ(frames[0]["width"], 64);
    EXPECT_EQ(frames[0]["height"], 48);
    EXPECT_TRUE(frames[0]["sinceAcknowledgement"].is_null());
    EXPECT_EQ(frames[1]["width"], 30);
    EXPECT_GE(frames[1]["sinceAcknowledgement"].get<double>(), 0.0);
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame["monotonic"].is_number() && frame["wall"].is_number());
    }
    EXPECT_EQ(run.named("acknowledgement").size(), 2u);
    const auto inputs = run.named("input");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]["input"]["action"], "move");
    EXPECT_EQ(inputs[1]["input"]["keyCode"], 36);
    EXPECT_EQ(run.named("closed").at(0)["by"], "host");

    const auto summary = run.named("summary").at(0);
    EXPECT_EQ(summary["frames"], 2);
    EXPECT_EQ(summary["bytes"], first.size() + second.size());
    EXPECT_EQ(summary["inputs"], 2);
    EXPECT_EQ(summary["exitStatus"], 0);
    EXPECT_TRUE(summary["firstFrameLatency"].is_number());
    EXPECT_EQ(summary["acknowledgementToFrame"]["count"], 1);

    // What the host got: the device's hello first, then acknowledgements and the inputs.
    ASSERT_FALSE(host.received.empty());
    ASSERT_EQ(host.received.front().kind, PacketKind::hello);
    const auto deviceHello = DesktopHello::decode(host.received.front().payload);
    ASSERT_TRUE(deviceHello);
    EXPECT_EQ(*deviceHello, (DesktopHello{1, "Integration Phone", 390, 844, {}, {}}));
    for (const auto& ack : ofKind(host.received, PacketKind::frameAcknowledgement)) {
        EXPECT_TRUE(ack.payload.empty());
    }
    const auto sent = ofKind(host.received, PacketKind::input);
    EXPECT_EQ(RemoteInput::decode(sent[0].payload),
              (RemoteInput{RemoteInput::Action::move, 10, 20, {}, {}}));
    EXPECT_EQ(RemoteInput::decode(sent[1].payload),
              (RemoteInput{RemoteInput::Action::keyPress, 0, 0, 36,
                           std::vector{KeyboardModifier::shift}}));

    EXPECT_EQ(fileContents(saved.filePath("frame-000001.jpg")),
              QByteArray::fromStdString(text(first)));
    EXPECT_EQ(fileContents(saved.filePath("frame-000002.jpg")),
              QByteArray::fromStdString(text(second)));
}

TEST(DesklingDeviceTest, EndsCleanlyAfterTheRequestedFramesAndPrintsFiguresAsText) {
    FakeHost host(
        code,
        {{helloPacket(hostHello), statusPacket(hostStatus), {PacketKind::frame, makeJpeg(16, 16)}},
         {makeJpeg(16, 16), makeJpeg(16, 16)},
         {}});
    ASSERT_TRUE(host.start());

    const auto run = runDevice(direct(host, {"--frames", "2", "--ack-delay", "20"}));

    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardOutput.find("frame 2: "), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("\nframes: 2\n"), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("first-frame latency: 0."), std::string::npos);
    // The last frame ends the run; only the one before it was acknowledged.
    EXPECT_TRUE(runUntil([&] { return !host.closes.empty(); }, 10));
    EXPECT_EQ(ofKind(host.received, PacketKind::frameAcknowledgement).size(), 1u);
}

TEST(DesklingDeviceTest, NoAckLeavesTheFrameUnacknowledged) {
    FakeHost host(
        code,
        {{helloPacket(hostHello), statusPacket(hostStatus), {PacketKind::frame, makeJpeg(16, 16)}},
         {},
         {}});
    ASSERT_TRUE(host.start());

    const auto run = runDevice(direct(host, {"--json", "--no-ack", "--seconds", "1"}));

    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.named("frame").size(), 1u);
    EXPECT_TRUE(run.named("acknowledgement").empty());
    EXPECT_EQ(run.named("closed").at(0)["by"], "device");
    EXPECT_TRUE(ofKind(host.received, PacketKind::frameAcknowledgement).empty());
}

TEST(DesklingDeviceTest, AWrongCodeIsAConnectFailure) {
    FakeHost host(code, {{helloPacket(hostHello)}, {}, {}});
    ASSERT_TRUE(host.start());

    const auto run = runDevice(direct(host, {"--json"}, "ABCD-EFGH-JKLM"));

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
        << run.standardError;
    EXPECT_NE(run.standardError.find("could not connect to 127.0.0.1"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(run.names(), (std::vector<std::string>{"closed", "summary"}));
    EXPECT_EQ(run.named("summary").at(0)["exitStatus"], 3);
    EXPECT_TRUE(host.received.empty());
}

// Each run ends with its exit status and a one-line reason; the host's side is a script.
TEST(DesklingDeviceTest, EndsWithTheStatusThatNamesWhatWentWrong) {
    const Bytes jpeg = makeJpeg(16, 16);
    const Packet frame{PacketKind::frame, jpeg};
    const Packet unknownKind{static_cast<PacketKind>(9), {}};
    const auto closeAfterFirstAck = [](const std::vector<Packet>& received) {
        return !ofKind(received, PacketKind::frameAcknowledgement).empty();
    };
    struct Case {
        std::string name;
        HostScript script;
        QStringList options;
        std::string input;
        int exitCode;
        std::string reason;  // part of the error line
    };
    const std::vector<Case> cases = {
        {"status first",
         {{statusPacket(hostStatus)}, {}, {}},
         {},
         "",
         4,
         "protocol violation: the first packet is status, not hello"},
        {"frame before status",
         {{helloPacket(hostHello), frame}, {}, {}},
         {},
         "",
         4,
         "frame 1 arrived before any status"},
        {"broken JPEG",
         {{helloPacket(hostHello),
           statusPacket(hostStatus),
           {PacketKind::frame, Bytes{0xFF, 0xD8, 0xFF, 0xD9}}},
          {},
          {}},
         {},
         "",
         4,
         "frame 1: the JPEG holds no image"},
        {"frame while unacknowledged",
         {{helloPacket(hostHello), statusPacket(hostStatus), frame, frame}, {}, {}},
         {"--ack-delay", "500"},
         "",
         4,
         "frame 2 arrived before frame 1 was acknowledged"},
        {"unknown packet",
         {{helloPacket(hostHello), unknownKind}, {}, {}},
         {},
         "",
         4,
         "packet header this protocol does not know"},
        {"host leaves early",
         {{helloPacket(hostHello), statusPacket(hostStatus), frame}, {}, closeAfterFirstAck},
         {"--frames", "3"},
         "",
         5,
         "the connection ended after 1 frame,"},
        {"bad script line",
         {{helloPacket(hostHello), statusPacket(hostStatus), frame}, {}, {}},
         {"--input", "-"},
         "{\"action\":\"move\"}\n",
         2,
         "input line 1: not a RemoteInput"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host(code, c.script);
        ASSERT_TRUE(host.start());
        const auto run =
            runDevice(direct(host, QStringList{"--json", "--seconds", "20"} + c.options), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
        EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
            << run.standardError;
        EXPECT_NE(run.standardError.find(c.reason), std::string::npos) << run.standardError;
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back()["exitStatus"], c.exitCode);
    }
}

}  // namespace
}  // namespace deskling::testing
