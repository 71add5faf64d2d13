// What each control of the window calls, by keyboard and pointer, and the pairing reset.

#include <QCoreApplication>
#include <QTest>

#include "pairing/pairing_store.h"
#include "window_fixture.h"

namespace deskling::testing {
namespace {

std::optional<std::string> storedCode(platform::Keyring& keyring) {
    return PairingStore::read<std::string>(keyring, MacHost::pairingCodeAccount);
}

TEST_F(WindowTest, TheAllowButtonsAskForTheirPermissionAndShowTheAnswer) {
    displays.screenAllowed = false;
    displays.requestGrants = true;
    input.allowed = false;
    host->refreshPermissions();
    settle();
    ASSERT_TRUE(shown("screenPermissionAllow"));
    ASSERT_TRUE(shown("inputPermissionAllow"));

    activate("screenPermissionAllow");
    EXPECT_EQ(displays.screenRequests, 1);
    EXPECT_FALSE(shown("screenPermissionAllow"));

    activate("inputPermissionAllow", Qt::Key_Return);
    EXPECT_EQ(input.requests, 1);
    EXPECT_TRUE(shown("inputPermissionAllow"));  // not granted: the row keeps its button
    input.allowed = true;
    application.send(platform::ApplicationEvent::didBecomeActive);
    settle();
    EXPECT_FALSE(shown("inputPermissionAllow"));
    EXPECT_FALSE(shown("showInFinder"));
}

TEST_F(WindowTest, ShowThisAppRevealsTheRunningProgram) {
    input.allowed = false;
    host->refreshPermissions();
    settle();
    activate("showInFinder", Qt::Key_Enter);
    EXPECT_EQ(workspace.revealed, std::vector<std::string>{"/opt/deskling/deskling-host"});
}

TEST_F(WindowTest, TheMainButtonStartsByPointerAndStopsByKeyboard) {
    QQuickItem* button = item("mainButton");
    window()->resize(window()->width(), window()->maximumHeight());
    settle();
    // The scroller keeps a focused control in sight; the pointer needs it in sight too.
    button->forceActiveFocus();
    settle();
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    ASSERT_LT(centre.y(), window()->height());
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    // The start runs after the click's handler has returned.
    EXPECT_TRUE(network.listeners.empty());
    settle();
    ASSERT_EQ(network.listeners.size(), 1u);
    network.last().boundPort = port;
    network.last().report(platform::ListenerState::ready);
    settle();
    EXPECT_TRUE(host->isSharing());

    activate("mainButton", Qt::Key_Return);
    EXPECT_FALSE(host->isSharing());
    EXPECT_TRUE(network.last().cancelled);
    EXPECT_EQ(text("status"), QStringLiteral("Sharing is off."));
}

TEST_F(WindowTest, TabVisitsTheControlsInTheOrderShown) {
    displays.screenAllowed = false;
    input.allowed = false;
    host->refreshPermissions();
    settle();
    const std::vector<QString> expected = {
        "screenPermissionAllow", "inputPermissionAllow",   "showInFinder", "launchAtLoginSwitch",
        "startSharingSwitch",    "openLoginItemsSettings", "mainButton",   "resetPairing"};
    item(expected.front().toLatin1().constData())->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QString> visited{window()->activeFocusItem()->objectName()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(window(), Qt::Key_Tab);
        visited.push_back(window()->activeFocusItem()->objectName());
    }
    EXPECT_EQ(visited, expected);
}

// Dismissing the reset question, in each of the ways it can be dismissed, calls nothing.
TEST_F(WindowTest, TheResetQuestionForgetsThePairingOnlyWhenConfirmed) {
    share();
    const QString code = host->pairingCodeText();

    for (auto dismiss :
         {+[](WindowTest& t) { QTest::keyClick(t.window(), Qt::Key_Escape); },
          +[](WindowTest& t) { t.activate(t.dialogButton("resetDialog", "dialogCancel")); }}) {
        activate("resetPairing");
        ASSERT_TRUE(dialogOpen("resetDialog"));
        EXPECT_EQ(dialog("resetDialog")->property("title").toString(),
                  QStringLiteral("Forget all paired devices?"));
        dismiss(*this);
        settle();
        EXPECT_FALSE(dialogOpen("resetDialog"));
        EXPECT_TRUE(host->isSharing());
        EXPECT_EQ(host->pairingCodeText(), code);
    }
    screenshot(QStringLiteral("sharing-reset-dismissed"));

    activate("resetPairing");
    ASSERT_TRUE(dialogOpen("resetDialog"));
    screenshot(QStringLiteral("reset-question"));
    QQuickItem* confirm = dialogButton("resetDialog", "dialogAccept");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Reset pairing"));
    activate(confirm);
    EXPECT_FALSE(dialogOpen("resetDialog"));
    EXPECT_FALSE(host->isSharing());
    EXPECT_EQ(text("status"),
              QStringLiteral("Pairing reset. Start sharing and pair your devices again."));
    EXPECT_FALSE(storedCode(keyring).has_value());
    screenshot(QStringLiteral("reset-confirmed"));
}

TEST_F(WindowTest, BecomingActiveRefreshesThePermissionsAndTheLoginItem) {
    const int reads = loginItem->statusReads;
    input.allowed = false;
    displays.screenAllowed = false;
    application.send(platform::ApplicationEvent::didBecomeActive);
    settle();
    EXPECT_FALSE(host->inputPermission());
    EXPECT_FALSE(host->screenPermission());
    EXPECT_GT(loginItem->statusReads, reads);
    EXPECT_TRUE(shown("screenPermissionAllow"));
}

}  // namespace
}  // namespace deskling::testing
