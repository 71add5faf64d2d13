#include "ui/desktop/host_window_controller.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QUrl>
#include <QtDebug>

#include "host/mac_host.h"
#include "platform/window_activation.h"
#include "ui/desktop/vector_image.h"
#include "ui/desktop/window_geometry.h"

namespace deskling::ui {

HostWindowController::HostWindowController(MacHost& host, platform::ApplicationEvents& application,
                                           MainWindowModel::Settings settings) {
    model_ = std::make_unique<MainWindowModel>(host, application, std::move(settings));
    registerQmlTypes();

    QScreen* screen = QGuiApplication::primaryScreen();
    const int height = WindowGeometry::initialHeight(
        screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(&host)},
                                   {QStringLiteral("model"), QVariant::fromValue(model_.get())},
                                   {QStringLiteral("initialHeight"), height}});
    engine_->load(QUrl(QStringLiteral("qrc:/deskling/qml/MainWindow.qml")));
    const auto roots = engine_->rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window_) {
        qCritical("The main window could not be loaded.");
        return;
    }
    window_->setMinimumSize({WindowGeometry::width, WindowGeometry::minimumHeight});
    window_->setMaximumSize({WindowGeometry::width, WindowGeometry::maximumHeight});
    window_->resize(WindowGeometry::width, height);
    if (screen) {
        const QRect available = screen->availableGeometry();
        window_->setPosition(available.x() + (available.width() - WindowGeometry::width) / 2,
                             available.y() + (available.height() - height) / 2);
    }
}

HostWindowController::~HostWindowController() {
    // The QML objects refer to the model: they go first.
    engine_.reset();
}

void HostWindowController::present() {
    if (!window_) return;
    if (window_->windowStates() & Qt::WindowMinimized) {
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    }
    window_->show();
    window_->raise();
    // On X11 this is the window manager's activation request (_NET_ACTIVE_WINDOW). On Wayland
    // Qt hands XDG_ACTIVATION_TOKEN to xdg-activation: the one this process was started with,
    // or a later launch's, which the instance sets for this call; without it compositors only
    // flag the window.
    window_->requestActivate();
    // Qt's request on X11 carries the time of the last event it saw, older than whatever took
    // the focus since: a later launch's startup id carries the time of the user's action, which
    // the window manager (or, without one, the X server) accepts.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const QByteArray startupID = qgetenv("DESKTOP_STARTUP_ID"); !startupID.isEmpty()) {
            platform::activateX11Window(static_cast<std::uint32_t>(window_->winId()),
                                        startupID.toStdString());
        }
    }
    // Used: a program this one starts must not present a spent token as its own.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
}

bool HostWindowController::isWindowVisible() const { return window_ && window_->isVisible(); }

}  // namespace deskling::ui
