// The window around the view: its size, presenting it again, and what closing it does.

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

#include "ui/desktop/window_geometry.h"
#include "window_fixture.h"

namespace deskling::testing {
namespace {

TEST(WindowGeometry, TheInitialHeightFollowsTheScreenWithinItsLimits) {
    struct Case {
        std::optional<int> available;
        int height;
    };
    for (const Case& c : std::vector<Case>{
             {900, 760}, {400, 400}, {1000, 760}, {700, 620}, {480, 400}, {std::nullopt, 760}}) {
        EXPECT_EQ(ui::WindowGeometry::initialHeight(c.available), c.height)
            << c.available.value_or(-1);
    }
}

TEST_F(WindowTest, TheWindowIsFixedInWidthAndResizableInHeight) {
    QQuickWindow* w = window();
    EXPECT_EQ(w->title(), QStringLiteral("Deskling Host"));
    EXPECT_EQ(w->width(), 500);
    EXPECT_EQ(w->minimumSize(), QSize(500, 400));
    EXPECT_EQ(w->maximumSize(), QSize(500, 1200));
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_EQ(w->height(), ui::WindowGeometry::initialHeight(screen.height()));
    EXPECT_EQ(w->geometry().center(), screen.center());
}

TEST_F(WindowTest, PresentingShowsTheSameWindowAgainWhereItWas) {
    QQuickWindow* w = window();
    w->setPosition(30, 20);
    w->resize(500, 450);
    w->close();
    settle();
    EXPECT_FALSE(controller->isWindowVisible());
    EXPECT_EQ(quitRequests, 0);

    host->showWindow();
    settle();
    EXPECT_EQ(controller->window(), w);
    EXPECT_TRUE(controller->isWindowVisible());
    EXPECT_EQ(w->size(), QSize(500, 450));

    w->showMinimized();
    settle();
    controller->present();
    settle();
    EXPECT_FALSE(w->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
}

// Without a tray the window is the application.
class WindowWithoutTrayTest : public WindowTest {
public:
    void SetUp() override {
        closeAsksToKeepSharing = true;
        WindowTest::SetUp();
    }
};

TEST_F(WindowWithoutTrayTest, ClosingWhileSharingAsksWhetherToKeepSharing) {
    share();
    window()->close();
    settle();
    EXPECT_TRUE(controller->isWindowVisible());
    ASSERT_TRUE(dialogOpen("backgroundDialog"));
    screenshot(QStringLiteral("keep-sharing-question"));

    // Escape: the window stays.
    QTest::keyClick(window(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(dialogOpen("backgroundDialog"));
    EXPECT_TRUE(controller->isWindowVisible());

    window()->close();
    settle();
    activate(dialogButton("backgroundDialog", "dialogAccept"));
    EXPECT_FALSE(controller->isWindowVisible());
    EXPECT_TRUE(host->isSharing());
    EXPECT_EQ(quitRequests, 0);

    host->showWindow();
    settle();
    window()->close();
    settle();
    activate(dialogButton("backgroundDialog", "dialogOther"));
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(WindowWithoutTrayTest, ClosingWhileNotSharingQuits) {
    window()->close();
    settle();
    EXPECT_FALSE(dialogOpen("backgroundDialog"));
    EXPECT_EQ(quitRequests, 1);
}

}  // namespace
}  // namespace deskling::testing
