#include "host_fixture.h"

namespace deskling::testing {
namespace {

using platform::ApplicationEvent;

TEST_F(HostTest, ARefreshReassignsBothFlagsButReactsOnlyToAChange) {
    share();
    auto device = connect();
    int screenNotices = 0, inputNotices = 0;
    QObject::connect(host.get(), &MacHost::screenPermissionChanged, [&] { ++screenNotices; });
    QObject::connect(host.get(), &MacHost::inputPermissionChanged, [&] { ++inputNotices; });
    const auto before = statuses(*device).size();
    host->refreshPermissions();
    EXPECT_EQ(screenNotices, 1);
    EXPECT_EQ(inputNotices, 1);
    EXPECT_EQ(statuses(*device).size(), before);

    input.allowed = false;
    host->refreshPermissions();
    EXPECT_FALSE(statuses(*device).back().inputAllowed);
    input.allowed = true;
    queue.advance(1.0);  // the poll notices the grant; the health tick may send one as well
    EXPECT_TRUE(statuses(*device).back().inputAllowed);
    EXPECT_TRUE(host->inputPermission());
}

TEST_F(HostTest, LaunchHandlingRunsOnceAndShowsTheWindowOnTheFirstRun) {
    defaults->values["Ferrowick.startSharingAutomatically"] = false;
    application.running = true;  // the construction-time path fires too
    makeHost();
    application.send(ApplicationEvent::didFinishLaunching);
    queue.runUntilIdle();
    EXPECT_EQ(window->created, 1);
    EXPECT_EQ(window->presented, 1);
    EXPECT_EQ(loginItem->registerCalls, 1) << "first-run login item";
    EXPECT_EQ(defaults->values.at("Ferrowick.hasShownSetup"), true);

    // A later launch does not open the window on its own.
    makeHost();
    queue.runUntilIdle();
    EXPECT_EQ(window->created, 1);
}

TEST_F(HostTest, OnlyTheDesktopApplicationRegistersTheLoginItemOnItsFirstRun) {
    defaults->values["Ferrowick.startSharingAutomatically"] = false;
    application.running = true;
    desktopApplication = false;
    makeHost();
    queue.runUntilIdle();
    EXPECT_EQ(loginItem->registerCalls, 0);
    EXPECT_FALSE(defaults->values.count("Ferrowick.loginItemConfigured"))
        << "the desktop application's first run is still to come";

    desktopApplication = true;
    makeHost();
    queue.runUntilIdle();
    EXPECT_EQ(loginItem->registerCalls, 1);
    EXPECT_EQ(defaults->values.at("Ferrowick.loginItemConfigured"), true);
}

TEST_F(HostTest, AWindowThatIsNotVisibleIsNotRememberedAsShown) {
    window->visible = false;
    host->showWindow();
    host->showWindow();
    EXPECT_EQ(window->created, 0) << "the window is presented later, on the main queue";
    queue.runUntilIdle();
    EXPECT_EQ(window->created, 1);
    EXPECT_EQ(window->presented, 2);
    EXPECT_FALSE(defaults->values.count("Ferrowick.hasShownSetup"));
}

TEST_F(HostTest, AnAutomaticStartWaitsForScreenRecording) {
    displays.screenAllowed = false;
    application.running = true;
    makeHost();
    queue.runUntilIdle();
    EXPECT_EQ(host->status(),
              "Sharing starts automatically once Deskling Host can see the screen.");
    EXPECT_TRUE(network.listeners.empty());

    displays.screenAllowed = true;
    host->refreshPermissions();
    EXPECT_TRUE(network.listeners.empty()) << "never started from inside the refresh";
    queue.runUntilIdle();
    ASSERT_EQ(network.listeners.size(), 1u);
    network.last().report(platform::ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
}

TEST_F(HostTest, AnAutomaticStartLeavesAStartWhoseListenerIsOnItsWay) {
    // Started by hand just before the launch's automatic start: the listener made for it has
    // not reported ready yet, and a second start would replace it with another port.
    application.running = true;
    makeHost();
    host->start(false);
    queue.runUntilIdle();
    ASSERT_EQ(network.listeners.size(), 1u);
    EXPECT_FALSE(network.last().cancelled);
    network.last().report(platform::ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
}

TEST_F(HostTest, TheAutomaticStartSettingStartsOrCancelsButNeverStops) {
    defaults->values["Ferrowick.startSharingAutomatically"] = false;
    makeHost();
    host->startup()->setStartSharingAutomatically(true);
    queue.runUntilIdle();
    EXPECT_EQ(network.listeners.size(), 1u);
    network.last().report(platform::ListenerState::ready);
    host->startup()->setStartSharingAutomatically(false);
    queue.runUntilIdle();
    EXPECT_TRUE(host->isSharing());

    // A pending automatic start is forgotten when the setting turns off.
    host->stop();
    displays.screenAllowed = false;
    host->startup()->setStartSharingAutomatically(true);
    queue.runUntilIdle();
    host->startup()->setStartSharingAutomatically(false);
    queue.runUntilIdle();
    displays.screenAllowed = true;
    queue.advance(2.0);
    EXPECT_EQ(network.listeners.size(), 1u);
}

TEST_F(HostTest, AnAutomaticStartWithoutInputControlShowsTheWindow) {
    defaults->values["Ferrowick.hasShownSetup"] = true;
    input.allowed = false;
    application.running = true;
    makeHost();
    queue.runUntilIdle();
    EXPECT_EQ(window->presented, 1);
    EXPECT_EQ(network.listeners.size(), 1u);
}

TEST_F(HostTest, PermissionRequestsAskTheSystemAsEachPermissionNeeds) {
    workspace.privacyPrefix = "settings:privacy?";
    host->requestInputPermission();  // already granted: no request, nothing opened
    EXPECT_EQ(input.requests, 0);
    host->requestScreenPermission();  // always asks
    EXPECT_EQ(displays.screenRequests, 1);
    EXPECT_TRUE(workspace.openedURLs.empty());

    input.allowed = false;
    displays.screenAllowed = false;
    host->requestInputPermission();
    host->requestScreenPermission();
    EXPECT_EQ(input.requests, 1);
    EXPECT_EQ(workspace.openedURLs,
              (std::vector<std::string>{"settings:privacy?Privacy_Accessibility",
                                        "settings:privacy?Privacy_ScreenCapture"}));
}

TEST_F(HostTest, EachPermissionCarriesTheBackendsCauseOnlyWhileItIsMissing) {
    EXPECT_EQ(host->screenPermissionProblem(), platform::AccessProblem{});
    EXPECT_EQ(host->inputPermissionProblem(), platform::AccessProblem{});

    displays.screenAllowed = false;
    displays.problem = {"The compositor stopped answering.", true};
    input.allowed = false;  // a backend that cannot say why
    host->refreshPermissions();
    EXPECT_EQ(host->screenPermissionCauseText(),
              QStringLiteral("The compositor stopped answering."));
    EXPECT_TRUE(host->screenPermissionRetry());
    EXPECT_EQ(host->inputPermissionCauseText(),
              QStringLiteral("This desktop doesn\u2019t let Deskling Host control the pointer and "
                             "keys."));
    EXPECT_TRUE(host->inputPermissionRetry());

    input.problem = {"This X server has no XTEST extension.", false};
    displays.screenAllowed = true;  // a stale cause is not shown once granted
    host->refreshPermissions();
    EXPECT_EQ(host->screenPermissionProblem(), platform::AccessProblem{});
    EXPECT_EQ(host->inputPermissionProblem(), input.problem);
}

TEST_F(HostTest, TerminationStopsThePollAndSharing) {
    share();
    auto device = connect();
    application.send(ApplicationEvent::willTerminate);
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_GE(device->cancelCount, 1);
    int notices = 0;
    QObject::connect(host.get(), &MacHost::screenPermissionChanged, [&] { ++notices; });
    queue.advance(3.0);
    EXPECT_EQ(notices, 0);
}

TEST_F(HostTest, RevealShowsTheRunningProgram) {
    host->revealRunningApp();
    EXPECT_EQ(workspace.revealed, (std::vector<std::string>{"/opt/deskling/deskling-host"}));
}

TEST_F(HostTest, AHostThatIsGoneIgnoresEverythingStillScheduled) {
    application.running = true;
    makeHost();
    host->showWindow();
    host->start(true);
    host.reset();
    queue.advance(5.0);
    EXPECT_EQ(window->created, 0);
    EXPECT_TRUE(network.listeners.empty());
    EXPECT_EQ(application.observerCount(), 0u);
}

}  // namespace
}  // namespace deskling::testing
