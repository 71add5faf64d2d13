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

// A row offers "Try again" only where asking again can change the answer, and says why the
// permission is missing in words beside its symbol.
TEST_F(WindowTest, ThePermissionRowsTellTheCauseAndRetryOnlyWhereItCanHelp) {
    displays.screenAllowed = false;
    displays.problem = {"GNOME refused the remote desktop session.", true};
    displays.requestGrants = true;
    input.allowed = false;
    input.problem = {"This X server has no XTEST extension.", false};
    host->refreshPermissions();
    settle();
    EXPECT_EQ(text("screenPermissionState"),
              QStringLiteral("GNOME refused the remote desktop session."));
    EXPECT_EQ(text("inputPermissionState"),
              QStringLiteral("This X server has no XTEST extension."));
    ASSERT_TRUE(shown("screenPermissionRetry"));
    EXPECT_FALSE(shown("inputPermissionRetry")) << "no button that cannot help";
    screenshot(QStringLiteral("permissions-missing"));

    activate("screenPermissionRetry");
    EXPECT_EQ(displays.screenRequests, 1);
    EXPECT_FALSE(shown("screenPermissionRetry"));
    EXPECT_EQ(text("screenPermissionState"), QStringLiteral("Available"));

    // A lost connection is worth another try; the answer shows once the window comes forward.
    input.problem = {"Deskling Host can\u2019t reach the X server.", true};
    host->refreshPermissions();
    settle();
    activate("inputPermissionRetry", Qt::Key_Return);
    EXPECT_EQ(input.requests, 1);
    EXPECT_TRUE(shown("inputPermissionRetry"));  // not granted: the row keeps its button
    input.allowed = true;
    application.send(platform::ApplicationEvent::didBecomeActive);
    settle();
    EXPECT_FALSE(shown("inputPermissionRetry"));
    EXPECT_EQ(text("inputPermissionState"), QStringLiteral("Available"));
    EXPECT_EQ(item("showInFinder"), nullptr) << "nothing on this desktop needs the program shown";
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

// Every control is on the Tab chain in the order shown, and shows a focus ring when it has the
// keyboard focus.
TEST_F(WindowTest, TabVisitsTheControlsInTheOrderShownWithAVisibleFocus) {
    share();
    displays.screenAllowed = false;
    input.allowed = false;
    host->refreshPermissions();
    settle();
    const std::vector<QString> expected = {"screenPermissionRetry",
                                           "inputPermissionRetry",
                                           "launchAtLoginSwitch",
                                           "startSharingSwitch",
                                           "openLoginItemsSettings",
                                           "copyPairingCode",
                                           "manualConnectionCopy0",
                                           "manualConnectionCopy1",
                                           "manualConnectionCopy2",
                                           "manualConnectionCopy3",
                                           "manualConnectionCopy4",
                                           "portField",
                                           "mainButton",
                                           "resetPairing"};
    item(expected.front().toLatin1().constData())->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) QTest::keyClick(window(), Qt::Key_Tab);
        QQuickItem* focused = window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        visited.push_back(focused->objectName());
        // The ring belongs to the control (its background, or the field's frame).
        bool ringShown = false;
        for (QQuickItem* ring : items("focusRing")) {
            if (ring->property("control").value<QQuickItem*>() == focused) {
                ringShown = ring->isVisible() && ring->width() > 0;
            }
        }
        EXPECT_TRUE(ringShown) << focused->objectName().toStdString();
    }
    EXPECT_EQ(visited, expected);
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem()->objectName(), expected.front()) << "the chain closes";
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
    EXPECT_TRUE(shown("screenPermissionRetry"));
}

}  // namespace
}  // namespace deskling::testing
