#include <gtest/gtest.h>

#include <unistd.h>
#include <QUuid>
#include <cstdlib>

#include "device_run.h"
#include "fake_host.h"
#include "pairing/pairing_qr.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "test_jpeg.h"

namespace deskling::testing {
namespace {

constexpr const char* code = "KMQX-7R2D-H9PZ";

// An advertised host that streams one frame, as every device that finds it expects.
class DesklingDeviceDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DESKLING_AVAHI_NETNS")) {
            GTEST_FAIL() << "DESKLING_AVAHI_NETNS is unset: run through scripts/test, which "
                            "starts Avahi";
        }
        host = std::make_unique<FakeHost>(
            code,
            HostScript{{helloPacket({1, name, 1440, 900, hostID, true}),
                        statusPacket({true, 0, std::nullopt}),
                        {PacketKind::frame, makeJpeg(16, 16)}},
                       {},
                       {}},
            std::make_shared<platform::AvahiServiceAdvertiser>(),
            platform::ServiceDescription{name, "_ferrowick._tcp", std::nullopt, {{"id", hostID}}});
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(runUntil([this] { return host->registeredName.has_value(); }, 10))
            << "the host was never advertised";
    }

    // Unique, so hosts that other tests advertise on the same daemon do not interfere.
    const std::string hostID =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string name =
        "Deskling Device Test " + std::to_string(::getpid()) + "-" + hostID.substr(0, 8);
    std::unique_ptr<FakeHost> host;
};

void expectFoundAndStreamed(const DeviceRun& run, const FakeHost& host, const std::string& name,
                            const std::string& hostID) {
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const auto discovered = run.named("discovered").at(0);
    EXPECT_EQ(discovered["name"], name);
    EXPECT_EQ(discovered["hostID"], hostID);
    EXPECT_EQ(discovered["port"], host.port());
    EXPECT_EQ(run.named("hello").at(0)["hostID"], hostID);
    EXPECT_EQ(run.named("frame").size(), 1u);
}

TEST_F(DesklingDeviceDiscoveryTest, FindsTheHostByItsHostID) {
    const auto run = runDevice(
        {"--code", code, "--host-id", QString::fromStdString(hostID), "--frames", "1", "--json"});
    expectFoundAndStreamed(run, *host, name, hostID);
}

TEST_F(DesklingDeviceDiscoveryTest, FindsTheHostFromThePairingQr) {
    const auto payload = pairingPayload({1, hostID, name, code});
    ASSERT_TRUE(payload);
    const auto run =
        runDevice({"--qr", QString::fromStdString(*payload), "--frames", "1", "--json"});
    expectFoundAndStreamed(run, *host, name, hostID);
}

TEST_F(DesklingDeviceDiscoveryTest, FindsTheHostByItsServiceName) {
    const auto run = runDevice({"--code", code, "--service-name", QString::fromStdString(name),
                                "--frames", "1", "--json"});
    expectFoundAndStreamed(run, *host, name, hostID);
}

TEST_F(DesklingDeviceDiscoveryTest, AnAbsentHostIsAConnectFailureAfterTheTimeout) {
    const auto run =
        runDevice({"--code", code, "--host-id", "NO-SUCH-HOST", "--browse-timeout", "1", "--json"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.standardError.find("no _ferrowick._tcp service with host ID NO-SUCH-HOST was "
                                     "found within 1 s"),
              std::string::npos)
        << run.standardError;
    EXPECT_TRUE(host->received.empty());
}

}  // namespace
}  // namespace deskling::testing
