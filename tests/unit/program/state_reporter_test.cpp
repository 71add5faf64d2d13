#include <QCoreApplication>

#include "app/state_reporter.h"
#include "host_fixture.h"

namespace deskling::testing {
namespace {

// A real MacHost on the host's fakes, watched by the reporter as the headless program does.
class StateReporterTest : public HostTest {
public:
    std::vector<std::pair<std::optional<HostSnapshot>, HostSnapshot>> reports;
    std::unique_ptr<StateReporter> reporter;

    void SetUp() override {
        HostTest::SetUp();
        reporter = std::make_unique<StateReporter>(
            *host,
            [this] {
                return snapshotOf(*host, ":5",
                                  [] { return std::vector<std::string>{"127.0.0.1"}; });
            },
            [this](const std::optional<HostSnapshot>& before, const HostSnapshot& now) {
                reports.emplace_back(before, now);
            });
    }
    void TearDown() override {
        reporter.reset();
        HostTest::TearDown();
    }

    // One turn of the Qt loop: the reporter's zero timer fires.
    static void turn() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(StateReporterTest, OneReportPerTurnHoweverManyFieldsChanged) {
    turn();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].first);
    EXPECT_EQ(reports[0].second.status, "Your computer, ready to go.");
    EXPECT_FALSE(reports[0].second.port);
    EXPECT_TRUE(reports[0].second.addresses.empty()) << "addresses only go with a port";

    // Starting, the code, the listener, sharing and the registration: many signals, one turn.
    share("Studio");
    network.last().boundPort = 40000;
    turn();
    ASSERT_EQ(reports.size(), 2u);
    const HostSnapshot& now = reports[1].second;
    EXPECT_TRUE(now.sharing);
    EXPECT_FALSE(now.starting);
    EXPECT_EQ(now.code, host->pairingCode());
    EXPECT_EQ(now.port, 40000);
    EXPECT_EQ(now.serviceName, "Studio");
    EXPECT_EQ(now.qrPayload, host->pairingQRPayload());
    EXPECT_EQ(now.addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(now.display, ":5");
    EXPECT_EQ(now.hostID, host->hostID());
    EXPECT_EQ(reports[1].first, reports[0].second);
}

TEST_F(StateReporterTest, AnAssignmentThatChangesNothingIsNotReportedAgain) {
    turn();
    share();
    turn();
    const std::size_t count = reports.size();
    host->refreshPermissions();  // the poll assigns both permissions every second
    turn();
    EXPECT_EQ(reports.size(), count);
}

TEST_F(StateReporterTest, FlushReportsTheLastStateWhenTheLoopHasEnded) {
    turn();
    share();
    turn();
    // The termination handling stops sharing and quits: no turn follows.
    host->stop();
    reporter->flush();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().second.status, "Sharing is off.");
    EXPECT_FALSE(reports.back().second.sharing);
    EXPECT_FALSE(reports.back().second.code);
    const std::size_t count = reports.size();
    reporter->flush();
    turn();
    EXPECT_EQ(reports.size(), count) << "nothing is reported twice";
}

}  // namespace
}  // namespace deskling::testing
