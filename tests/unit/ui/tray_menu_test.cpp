// What the tray menu's entries do.

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "window_fixture.h"

namespace deskling::testing {
namespace {

QAction* entry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

TEST_F(WindowTest, StartShowsTheWindowAndStartsOnceTheMenuHasReturned) {
    window()->close();
    settle();
    QAction* start = entry(*tray->menu(), QStringLiteral("Start sharing"));
    ASSERT_NE(start, nullptr);
    start->trigger();
    EXPECT_TRUE(network.listeners.empty());
    settle();
    EXPECT_TRUE(controller->isWindowVisible());
    ASSERT_EQ(network.listeners.size(), 1u);
    network.last().report(platform::ListenerState::ready);
    settle();  // the menu is rebuilt on the loop's next turn
    EXPECT_NE(entry(*tray->menu(), QStringLiteral("Ready for your iPhone")), nullptr);

    QAction* stop = entry(*tray->menu(), QStringLiteral("Stop sharing"));
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    settle();
    EXPECT_FALSE(host->isSharing());
    EXPECT_NE(entry(*tray->menu(), QStringLiteral("Sharing is off")), nullptr);
}

TEST_F(WindowTest, OpenShowsTheWindow) {
    window()->close();
    settle();
    entry(*tray->menu(), QStringLiteral("Open Deskling Host"))->trigger();
    settle();
    EXPECT_TRUE(controller->isWindowVisible());
}

TEST_F(WindowTest, QuitStopsSharingBeforeTheApplicationEnds) {
    share();
    bool sharingAtQuit = true;
    tray = std::make_unique<ui::TrayMenu>(*host, [&] { sharingAtQuit = host->isSharing(); });
    entry(*tray->menu(), QStringLiteral("Quit Deskling Host"))->trigger();
    EXPECT_FALSE(sharingAtQuit);
    settle();
}

TEST_F(WindowTest, MenuTextIsNeverReadAsAMnemonic) {
    share();
    connect("R&D Mac");
    settle();
    QAction* status = tray->menu()->actions().front();
    EXPECT_EQ(status->text(), QStringLiteral("Connected to R&&D Mac"));
    EXPECT_EQ(text("pairingCaption"), QStringLiteral("CONNECTED TO R&D MAC"));
}

}  // namespace
}  // namespace deskling::testing
