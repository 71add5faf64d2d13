#include "host_fixture.h"

#include "protocol/pairing_code.h"
#include "transport/secure_connection.h"

namespace deskling::testing {
namespace {

using platform::ListenerState;

TEST_F(HostTest, StartAdvertisesTheHostAndSharesOnceTheListenerIsReady) {
    host->start(true);
    EXPECT_TRUE(host->isStarting());
    queue.runUntilIdle();
    EXPECT_FALSE(host->isStarting());
    EXPECT_FALSE(host->isSharing()) << "sharing begins with the listener's ready report";

    FakeListener& listener = network.last();
    EXPECT_TRUE(listener.started);
    ASSERT_TRUE(listener.service);
    EXPECT_EQ(listener.service->name, "Studio");
    EXPECT_EQ(listener.service->type, "_ferrowick._tcp");
    EXPECT_FALSE(listener.service->domain);
    EXPECT_EQ(listener.service->txtRecord,
              (std::map<std::string, std::string>{{"id", host->hostID()}}));
    // The key comes from the code now in force, which was saved first.
    EXPECT_TRUE(FerrowickProtocol::validCode(host->pairingCode()));
    EXPECT_EQ(storedCode(), host->pairingCode());
    ASSERT_EQ(network.parameters.size(), 1u);
    auto key = SecureConnection::preSharedKey(host->pairingCode());
    EXPECT_EQ(network.parameters[0].preSharedKeys.at(0).key,
              std::vector<std::uint8_t>(key.begin(), key.end()));

    listener.report(ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
    EXPECT_EQ(host->status(), "Scan the QR in Deskling on your iPhone, or enter the code below.");
}

TEST_F(HostTest, AStartWhileSharingOrStartingChangesNothing) {
    host->start(true);
    host->start(true);  // still waiting for the displays
    queue.runUntilIdle();
    EXPECT_EQ(displays.contentRequests, 1);

    network.last().report(ListenerState::ready);
    const std::string status = host->status();
    host->start(true);
    queue.runUntilIdle();
    EXPECT_EQ(network.listeners.size(), 1u);
    EXPECT_EQ(host->status(), status);
}

TEST_F(HostTest, StartWithoutScreenRecordingAsksOnlyWhenTheUserStarted) {
    struct Case {
        bool requestPermissions;
        std::optional<std::string> privacyPrefix;
        int expectedRequests;
        std::vector<std::string> expectedURLs;
    };
    const Case cases[] = {
        {false, "settings:privacy?", 0, {}},
        {true, "settings:privacy?", 1, {"settings:privacy?Privacy_ScreenCapture"}},
        {true, std::nullopt, 1, {}},  // no privacy page on this desktop: nothing opens
    };
    for (const Case& c : cases) {
        displays.screenAllowed = false;
        displays.screenRequests = 0;
        workspace.openedURLs.clear();
        workspace.privacyPrefix = c.privacyPrefix;
        host->start(c.requestPermissions);
        queue.runUntilIdle();
        EXPECT_EQ(displays.screenRequests, c.expectedRequests);
        EXPECT_EQ(workspace.openedURLs, c.expectedURLs);
        EXPECT_EQ(host->status(),
                  "Deskling Host can\u2019t see the screen on this desktop. The screen sharing "
                  "row above says why.");
        EXPECT_FALSE(host->isStarting());
        EXPECT_TRUE(network.listeners.empty());
    }
    // A grant during the request still needs the next start.
    displays.requestGrants = true;
    host->start(true);
    queue.runUntilIdle();
    EXPECT_TRUE(network.listeners.empty());
    EXPECT_TRUE(host->screenPermission());
}

TEST_F(HostTest, TheDisplayIsTheMainOneElseTheFirstListed) {
    displays.content = std::vector<platform::Display>{{5, 800, 600}, {9, 1920, 1080}};
    displays.mainID = 9;
    share();
    connect();
    EXPECT_EQ(captureService.configurations.back().width, 1440);  // 1920x1080 fitted
    EXPECT_EQ(captureService.configurations.back().height, 810);
    host->stop();

    displays.mainID = 42;  // not listed
    share();
    connect();
    EXPECT_EQ(captureService.configurations.back().width, 800);
}

TEST_F(HostTest, StartFailuresEndTheStartWithAReadableStatus) {
    struct Case {
        std::string name;
        std::function<void(HostTest&)> arrange;
        std::string status;
    };
    const Case cases[] = {
        {"no display", [](HostTest& t) { t.displays.content = std::vector<platform::Display>{}; },
         "No display is available. Keep this computer awake with a display attached."},
        {"displays unreadable",
         [](HostTest& t) { t.displays.content = platform::CaptureError{"The X server is gone."}; },
         "Couldn\u2019t access your screen: The X server is gone."},
        {"keyring locked",
         [](HostTest& t) {
             t.keyring.failWith(InMemoryKeyring::Operation::copyMatching, platform::keyringLocked,
                                "The keyring is locked");
         },
         "Couldn\u2019t access your screen: Couldn\u2019t access saved pairing: The keyring is "
         "locked"},
        {"saved code not text",
         [](HostTest& t) {
             t.keyring.items[{PairingStore::service(), "host-code"}] = {'4', '2'};
         },
         "Couldn\u2019t access your screen: The data couldn\u2019t be read because it isn\u2019t "
         "in the correct format."},
        {"keyring refuses the save",
         [](HostTest& t) {
             t.keyring.failWith(InMemoryKeyring::Operation::add, platform::keyringIoFailure,
                                "disk full");
         },
         "Couldn\u2019t access your screen: Couldn\u2019t access saved pairing: disk full"},
        {"no listener", [](HostTest& t) { t.network.failure = "Address family not supported"; },
         "Couldn\u2019t access your screen: Address family not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        displays.content = std::vector<platform::Display>{{1, 1440, 900}};
        keyring = InMemoryKeyring();
        network.failure.reset();
        network.listeners.clear();
        c.arrange(*this);
        host->start(true);
        queue.runUntilIdle();
        EXPECT_EQ(host->status(), c.status);
        EXPECT_FALSE(host->isStarting());
        EXPECT_FALSE(host->isSharing());
        EXPECT_TRUE(network.listeners.empty());
    }
}

TEST_F(HostTest, AStopDuringTheDisplayWaitLeavesTheHostIdleWithoutAListener) {
    host->start(true);
    host->stop();
    EXPECT_EQ(host->status(), "Sharing is off.");
    queue.runUntilIdle();  // the late answer
    EXPECT_FALSE(host->isStarting());
    EXPECT_TRUE(network.listeners.empty());
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_TRUE(host->pairingCode().empty());
}

TEST_F(HostTest, CallbacksOfAStoppedListenerChangeNothing) {
    host->start(true);
    queue.runUntilIdle();
    FakeListener stale = network.last();  // the handlers as the platform might still hold them
    host->stop();
    EXPECT_TRUE(network.last().cancelled);
    EXPECT_FALSE(network.last().stateHandler) << "handlers are removed before the cancel";

    stale.report(ListenerState::ready);
    stale.registered("Studio");
    auto offered = stale.offer();
    EXPECT_FALSE(host->isSharing());
    EXPECT_FALSE(host->pairingServiceName());
    EXPECT_EQ(offered->cancelCount, 1);
    EXPECT_EQ(offered->startCount, 0);
    EXPECT_EQ(host->status(), "Sharing is off.");
}

TEST_F(HostTest, AListenerFailureStopsSharingAndSaysWhy) {
    FakeListener& listener = share();
    listener.report(ListenerState::failed, platform::NetworkError("Port in use"));
    EXPECT_EQ(host->status(), "Couldn\u2019t start sharing: Port in use");
    EXPECT_FALSE(host->isSharing());
    EXPECT_TRUE(listener.cancelled);
    EXPECT_TRUE(host->pairingCode().empty());
}

TEST_F(HostTest, StopEndsIdleWhateverRan) {
    host->stop();  // nothing running
    EXPECT_EQ(host->status(), "Sharing is off.");

    share();
    auto device = connect();
    host->stop();
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_FALSE(host->isConnected());
    EXPECT_FALSE(host->isSharing());
    EXPECT_TRUE(host->pairingCode().empty());
    EXPECT_FALSE(host->pairingServiceName());
    EXPECT_GE(device->cancelCount, 1);
    host->waitForCaptureStops();
    EXPECT_EQ(captureService.last().stops, 1);
}

TEST_F(HostTest, ARestartBeforeTheListenerWasReadyRetiresTheEarlierListener) {
    host->start(true);
    queue.runUntilIdle();
    FakeListener& first = network.last();
    host->start(true);  // not sharing yet, not starting: runs again
    queue.runUntilIdle();
    ASSERT_EQ(network.listeners.size(), 2u);
    EXPECT_TRUE(first.cancelled);
    EXPECT_FALSE(first.stateHandler);
    network.last().report(ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
}

TEST_F(HostTest, WithoutAComputerNameTheServiceIsMyMac) {
    workspace.computerName.clear();
    host->start(true);
    queue.runUntilIdle();
    EXPECT_EQ(network.last().service->name, "My Mac");
}

}  // namespace
}  // namespace deskling::testing
