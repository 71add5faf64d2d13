#include "window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlProperty>
#include <QTest>

#include "protocol/messages.h"
#include "protocol/packet_buffer.h"
#include "ui_warnings.h"

namespace deskling::testing {

void WindowTest::SetUp() { makeHost(); }

void WindowTest::TearDown() {
    tray.reset();
    if (host) host->waitForCaptureStops();
    host.reset();
    QCoreApplication::processEvents();
    const QStringList warnings = takeQtWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

void WindowTest::makeHost() {
    HostServices services{
        queue,
        network,
        displays,
        captureService,
        input,
        keyring,
        workspace,
        application,
        defaults,
        std::make_unique<FakeLoginItem>(loginItem),
        [this](MacHost& owner) -> std::unique_ptr<HostWindowPresenting> {
            auto made = std::make_unique<ui::HostWindowController>(
                owner, application,
                ui::MainWindowModel::Settings{QString::fromLatin1(networkHostName),
                                              [this] { return closeAsksToKeepSharing; },
                                              [this] { ++quitRequests; }, QStringLiteral("X11")});
            made->model().setAddressSource([this] { return addresses; });
            controller = made.get();
            return made;
        }};
    // Sharing starts only when a test asks.
    defaults->setValue(HostStartupSettings::startSharingAutomaticallyKey, false);
    host = std::make_unique<MacHost>(std::move(services));
    tray = std::make_unique<ui::TrayMenu>(*host, [this] { ++quitRequests; });
    host->showWindow();
    settle();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
}

void WindowTest::settle() {
    // Qt's own queue (deferred calls, zero timers) and the host's feed each other.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::processEvents();
        if (queue.runUntilIdle() == 0) {
            QCoreApplication::processEvents();
            if (queue.runUntilIdle() == 0) return;
        }
    }
    ADD_FAILURE() << "the host and the window kept posting work";
}

FakeListener& WindowTest::share(std::optional<std::uint16_t> boundPort) {
    host->start(true);
    settle();
    FakeListener& listener = network.last();
    listener.boundPort = boundPort;
    listener.report(platform::ListenerState::ready);
    listener.registered("Studio");
    settle();
    return listener;
}

std::shared_ptr<FakeConnection> WindowTest::connect(const std::string& name) {
    auto device = network.last().offer();
    device->report(platform::ConnectionState::ready);
    settle();
    const std::string hello =
        "{\"version\":1,\"name\":\"" + name + "\",\"width\":390,\"height\":844}";
    device->deliver(PacketBuffer::encode(PacketKind::hello,
                                         std::vector<std::uint8_t>(hello.begin(), hello.end())));
    settle();
    return device;
}

void WindowTest::sendInput(FakeConnection& device) {
    RemoteInput move;
    move.action = RemoteInput::Action::move;
    move.x = 4;
    move.y = 2;
    device.deliver(PacketBuffer::encode(PacketKind::input, *move.encode()));
    settle();
}

QQuickItem* WindowTest::item(const char* objectName) const {
    if (auto* found = window()->findChild<QQuickItem*>(QLatin1String(objectName))) return found;
    // What a Repeater makes, or a control's background holds, is found by the item tree alone.
    std::vector<QQuickItem*> pending{window()->contentItem()};
    while (!pending.empty()) {
        QQuickItem* next = pending.back();
        pending.pop_back();
        if (next->objectName() == QLatin1String(objectName)) return next;
        const auto children = next->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

std::vector<QQuickItem*> WindowTest::items(const char* objectName) const {
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> pending{window()->contentItem()};
    while (!pending.empty()) {
        QQuickItem* next = pending.back();
        pending.pop_back();
        if (next->objectName() == QLatin1String(objectName)) found.push_back(next);
        const auto children = next->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return found;
}

QObject* WindowTest::dialog(const char* objectName) const {
    return window()->findChild<QObject*>(QLatin1String(objectName));
}

bool WindowTest::dialogOpen(const char* objectName) const {
    QObject* found = dialog(objectName);
    return found && found->property("opened").toBool();
}

QQuickItem* WindowTest::dialogButton(const char* dialogName, const char* buttonName) const {
    QObject* found = dialog(dialogName);
    return found ? found->findChild<QQuickItem*>(QLatin1String(buttonName)) : nullptr;
}

bool WindowTest::shown(const char* objectName) const {
    QQuickItem* found = item(objectName);
    return found && found->isVisible();
}

QString WindowTest::text(const char* objectName) const {
    QQuickItem* found = item(objectName);
    return found ? found->property("text").toString() : QString();
}

void WindowTest::activate(QQuickItem* control, Qt::Key key) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    control->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasActiveFocus());
    QTest::keyClick(window(), key);
    settle();
}

void WindowTest::activate(const char* objectName, Qt::Key key) { activate(item(objectName), key); }

std::vector<QString> WindowTest::screenshot(const QString& name) {
    const QString folder = QStringLiteral(DESKLING_UI_ARTIFACTS);
    QDir().mkpath(folder);
    QQuickWindow* w = window();
    auto* scroller = w->findChild<QQuickItem*>(QStringLiteral("scroller"));
    const int originalHeight = w->height();
    const qreal originalY = scroller->property("contentY").toReal();
    // Layouts settle their sizes when the scene is drawn.
    (void)w->grabWindow();
    const qreal contentHeight = scroller->property("contentHeight").toReal();
    // As tall as the window may be, so that the fewest screens hold everything.
    w->resize(w->width(), std::min(w->maximumHeight(), static_cast<int>(std::ceil(contentHeight))));
    QCoreApplication::processEvents();

    std::vector<QString> paths;
    qreal y = 0;
    for (int part = 1;; ++part) {
        const qreal top = std::min(y, std::max<qreal>(0, contentHeight - w->height()));
        scroller->setProperty("contentY", top);
        QCoreApplication::processEvents();
        const QImage image = w->grabWindow();
        const QString path = folder + QLatin1Char('/') + QStringLiteral("window-") + name +
                             (part == 1 ? QString() : QStringLiteral("-%1").arg(part)) +
                             QStringLiteral(".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        paths.push_back(path);
        y = top + w->height();
        if (y >= contentHeight) break;
    }
    scroller->setProperty("contentY", originalY);
    w->resize(w->width(), originalHeight);
    QCoreApplication::processEvents();
    return paths;
}

}  // namespace deskling::testing
