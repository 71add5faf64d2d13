// The listener's port: the preference, a port for one run, moving while sharing, ports that
// cannot be had, and what a firewall in the way makes the host say.

#include <gtest/gtest.h>

#include "host/firewall_note.h"
#include "host/host_texts.h"
#include "host_fixture.h"

namespace deskling::testing {
namespace {

using Reason = platform::NetworkError::Reason;

TEST_F(HostTest, TheListenerAsksForThePreferredPortAndOnlyAPortCountsAsOne) {
    const std::vector<std::pair<nlohmann::json, std::uint16_t>> cases = {
        {nullptr, 0}, {5900, 5900}, {65535, 65535}, {0, 0},
        {"5900", 0},  {70000, 0},   {-1, 0},        {59.5, 0}};
    for (const auto& [stored, expected] : cases) {
        if (stored.is_null()) {
            defaults->removeValue(MacHost::portKey);
        } else {
            defaults->setValue(MacHost::portKey, stored);
        }
        EXPECT_EQ(host->preferredPort(), expected) << stored.dump();
    }
    defaults->setValue(MacHost::portKey, 5900);
    share();
    EXPECT_EQ(network.ports.back(), 5900);

    // A port for this run wins and is never stored.
    host->stop();
    host->usePortForThisRun(6000);
    share();
    EXPECT_EQ(network.ports.back(), 6000);
    EXPECT_EQ(defaults->value(MacHost::portKey), 5900);
}

TEST_F(HostTest, ChangingThePortWhileSharingMovesTheListenerAndKeepsTheDevice) {
    FakeListener& listener = share();
    listener.boundPort = 41000;
    auto device = connect();
    ASSERT_TRUE(host->isConnected());
    int portSignals = 0;
    QObject::connect(host.get(), &MacHost::listeningPortChanged, [&] { ++portSignals; });

    host->changePort(51793);
    EXPECT_EQ(listener.moves, std::vector<std::uint16_t>{51793});
    EXPECT_EQ(host->listeningPort(), 51793);
    EXPECT_EQ(defaults->value(MacHost::portKey), 51793);
    EXPECT_EQ(portSignals, 1);
    EXPECT_FALSE(listener.cancelled);
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(device->cancelCount, 0);

    // Back to automatic: the preference goes away.
    host->changePort(0);
    EXPECT_FALSE(defaults->value(MacHost::portKey));
    EXPECT_EQ(host->preferredPort(), 0);
}

TEST_F(HostTest, APortThatCannotBeBoundKeepsTheOldOneThePreferenceAndSaysWhy) {
    struct Case {
        std::uint16_t port;
        Reason reason;
        std::string status;
    };
    const std::vector<Case> cases = {
        {5900, Reason::portInUse,
         "Port 5900 is in use by another program. Choose another port, or 0 to let the system "
         "pick one."},
        {80, Reason::portNotAllowed,
         "Only the administrator may use port 80 (ports below 1024 are reserved). Choose a port "
         "from 1024 to 65535, or 0 to let the system pick one."},
        {6000, Reason::portNotAllowed,
         "This computer doesn\u2019t allow Deskling Host to use port 6000. Choose another port, "
         "or 0 to let the system pick one."},
        {7000, Reason::other, "Couldn\u2019t listen on port 7000: No more descriptors."},
    };
    defaults->setValue(MacHost::portKey, 41000);
    FakeListener& listener = share();
    listener.boundPort = 41000;
    const std::string sharingStatus = host->status();
    for (const auto& c : cases) {
        listener.moveFailure = platform::NetworkError(
            c.reason == Reason::other ? "No more descriptors." : "refused", c.reason);
        host->changePort(c.port);
        EXPECT_EQ(host->status(), c.status);
        EXPECT_EQ(host->listeningPort(), 41000);
        EXPECT_EQ(host->preferredPort(), 41000);
        EXPECT_TRUE(host->isSharing());
    }
    host->changePort(70000);
    EXPECT_EQ(host->status(), HostText::portOutOfRange);
    EXPECT_EQ(defaults->value(MacHost::portKey), 41000);

    // A port that works puts back the status the problems replaced.
    listener.moveFailure.reset();
    host->changePort(42000);
    EXPECT_EQ(host->status(), sharingStatus);
    EXPECT_EQ(host->listeningPort(), 42000);
}

TEST_F(HostTest, AStartOnAPortInUseEndsWithItsSentenceAndAChangeWhileIdleIsOnlyStored) {
    defaults->setValue(MacHost::portKey, 5900);
    host->start(true);
    queue.runUntilIdle();
    network.last().report(platform::ListenerState::failed,
                          platform::NetworkError("Address in use", Reason::portInUse));
    EXPECT_FALSE(host->isSharing());
    EXPECT_EQ(host->status(), HostText::portInUse(5900));

    host->changePort(5901);
    EXPECT_EQ(defaults->value(MacHost::portKey), 5901);
    share();
    EXPECT_EQ(network.ports.back(), 5901);
}

TEST_F(HostTest, AFirewallThatDropsThePortIsNamedUntilSharingStopsAndLateAnswersAreDropped) {
    FakeListener& listener = share();
    listener.boundPort = 41000;
    // The check asked for at ready time saw no port yet; a move asks again.
    firewall.checks.clear();
    host->changePort(51793);
    ASSERT_EQ(firewall.checks.size(), 1u);
    EXPECT_EQ(firewall.checks[0].port, 51793);
    host->changePort(6000);
    ASSERT_EQ(firewall.checks.size(), 2u);

    const platform::FirewallFinding finding{platform::FirewallFinding::Firewall::firewalld,
                                            "public", true};
    firewall.checks[0].handler(finding);  // about a port no longer in use
    EXPECT_EQ(host->firewallNote(), "");
    firewall.checks[1].handler(finding);
    EXPECT_EQ(host->firewallNote(), firewallNote(finding, 6000, true));
    firewall.checks[1].handler(std::nullopt);
    EXPECT_EQ(host->firewallNote(), "");

    firewall.checks[1].handler(finding);
    host->stop();
    EXPECT_EQ(host->firewallNote(), "");
}

TEST(FirewallNoteTest, NamesTheFirewallAndTheOneCommandThatOpensThePort) {
    using Firewall = platform::FirewallFinding::Firewall;
    struct Case {
        platform::FirewallFinding finding;
        std::uint16_t port;
        bool fixed;
        std::string note;
    };
    const std::vector<Case> cases = {
        {{Firewall::firewalld, "public", true},
         51793,
         true,
         "The firewall (firewalld, zone \u201cpublic\u201d) blocks port 51793, so devices "
         "can\u2019t connect. To let them in, open it with: sudo firewall-cmd --permanent "
         "--zone=public --add-service=deskling-host --add-service=mdns && sudo firewall-cmd "
         "--reload"},
        {{Firewall::firewalld, "home", false},
         5900,
         true,
         "The firewall (firewalld, zone \u201chome\u201d) may block port 5900: it drops "
         "incoming connections unless a rule allows them. If devices can\u2019t connect, open "
         "it with: sudo firewall-cmd --permanent --zone=home --add-port=5900/tcp "
         "--add-service=mdns && sudo firewall-cmd --reload"},
        {{Firewall::firewalld, "public", true},
         40321,
         false,
         "The firewall (firewalld, zone \u201cpublic\u201d) blocks the port the system picked "
         "(40321), so devices can\u2019t connect. To let them in, set the port to 51793 and "
         "open it with: sudo firewall-cmd --permanent --zone=public "
         "--add-service=deskling-host --add-service=mdns && sudo firewall-cmd --reload"},
        {{Firewall::ufw, "", false},
         51793,
         true,
         "The firewall (ufw) may block port 51793: it drops incoming connections unless a rule "
         "allows them. If devices can\u2019t connect, open it with: sudo ufw allow "
         "deskling-host"},
        {{Firewall::ufw, "", false},
         8000,
         true,
         "The firewall (ufw) may block port 8000: it drops incoming connections unless a rule "
         "allows them. If devices can\u2019t connect, open it with: sudo ufw allow 8000/tcp"},
    };
    for (const auto& c : cases) EXPECT_EQ(firewallNote(c.finding, c.port, c.fixed), c.note);
}

}  // namespace
}  // namespace deskling::testing
