#include "ui/desktop/desktop_application.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <iostream>
#include <memory>
#include <utility>

#include "app/system_services.h"
#include "host/mac_host.h"
#include "platform/application_id.h"
#include "ui/desktop/artwork.h"
#include "ui/desktop/host_window_controller.h"
#include "ui/desktop/translation.h"
#include "ui/desktop/tray_menu.h"
#include "ui/desktop/tray_presence.h"

namespace deskling {

int runDesktopApplication(QApplication& app, SystemServices& services,
                          const DesktopApplicationOptions& options) {
    // Before any window exists: Wayland compositors, portals and task bars match the windows to
    // the installed desktop entry (com.deskling.host.desktop) by this name.
    const std::string_view id = platform::desklingApplicationId;
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));

    ui::installTranslation(app);

    // The window hides when closed; only the Quit entries end the application.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ui::windowMarkIcon());

    // Asked before Qt is: see TrayPresence.
    ui::TrayPresence presence;
    const bool withTray = !options.withoutTray && presence.now() != ui::TrayPresence::Kind::None;
    // Read when the window closes: without a tray, the window is the application.
    auto hasTray = std::make_shared<bool>(false);
    MacHost* running = nullptr;
    auto quit = [&running] {
        if (running) running->stop();
        QCoreApplication::quit();
    };

    platform::ApplicationEvents& application = services.applicationEvents();
    const QString desktopName = QString::fromStdString(services.desktopName());
    auto windowFactory = [&application, hasTray, desktopName,
                          quit](MacHost& host) -> std::unique_ptr<HostWindowPresenting> {
        ui::MainWindowModel::Settings settings;
        settings.networkHostName = ui::MainWindowModel::localNetworkHostName();
        settings.desktopName = desktopName;
        settings.closeAsksToKeepSharing = [hasTray] { return !*hasTray; };
        settings.quit = quit;
        return std::make_unique<ui::HostWindowController>(host, application, std::move(settings));
    };

    HostServices hostServices = services.hostServices(windowFactory);
    hostServices.configuresLoginItemAtLaunch = true;
    MacHost host(std::move(hostServices));
    running = &host;
    std::unique_ptr<ui::TrayApplication> tray;
    // Qt may still disagree for a moment after the tray's owner changed: asked again a few times.
    int attemptsLeft = 20;
    std::function<void()> adoptTray = [&] {
        const ui::TrayPresence::Kind kind = presence.now();
        if (tray || kind == ui::TrayPresence::Kind::None) return;
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            if (--attemptsLeft > 0) QTimer::singleShot(250, &app, adoptTray);
            return;
        }
        tray = std::make_unique<ui::TrayApplication>(host, quit, kind, presence.xembedForeground(),
                                                     &app);
        *hasTray = true;
    };
    if (withTray) adoptTray();
    if (!tray) {
        // Without a tray nothing else could open the window.
        host.showWindow();
        // A panel that comes up later (after an autostart) takes the application over.
        if (!options.withoutTray) {
            QObject::connect(&presence, &ui::TrayPresence::appeared, &app, adoptTray);
            presence.watch();
        }
    }
    if (options.hostReady) options.hostReady(host);

    const int code = app.exec();
    *hasTray = false;
    tray.reset();
    if (!host.waitForCaptureStops(CaptureStopper::quitWaitSeconds)) {
        std::cerr << CaptureStopper::gaveUpSentence << std::endl;
    }
    return code;
}

}  // namespace deskling
