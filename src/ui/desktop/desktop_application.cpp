#include "ui/desktop/desktop_application.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <iostream>
#include <memory>
#include <utility>

#include "app/system_services.h"
#include "host/host_texts.h"
#include "host/mac_host.h"
#include "platform/application_id.h"
#include "ui/desktop/artwork.h"
#include "ui/desktop/host_window_controller.h"
#include "ui/desktop/tray_menu.h"

namespace deskling {

int runDesktopApplication(QApplication& app, SystemServices& services,
                          const DesktopApplicationOptions& options) {
    // Before any window exists: Wayland compositors, portals and task bars match the windows to
    // the installed desktop entry (com.deskling.host.desktop) by this name.
    const std::string_view id = platform::desklingApplicationId;
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));

    // The window hides when closed; only the Quit entries end the application.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ui::windowMarkIcon());

    const bool withTray = !options.withoutTray && QSystemTrayIcon::isSystemTrayAvailable();
    MacHost* running = nullptr;
    auto quit = [&running] {
        if (running) running->stop();
        QCoreApplication::quit();
    };

    const std::string_view permission = services.workspace().isOperatingSystemAtLeast(27, 0)
                                            ? HostText::currentPermissionName
                                            : HostText::legacyPermissionName;
    const QString inputPermissionName =
        QString::fromUtf8(permission.data(), static_cast<qsizetype>(permission.size()));
    platform::ApplicationEvents& application = services.applicationEvents();
    auto windowFactory = [&application, inputPermissionName, withTray,
                          quit](MacHost& host) -> std::unique_ptr<HostWindowPresenting> {
        return std::make_unique<ui::HostWindowController>(
            host, application,
            ui::MainWindowModel::Settings{
                inputPermissionName, ui::MainWindowModel::localNetworkHostName(), !withTray, quit});
    };

    HostServices hostServices = services.hostServices(windowFactory);
    hostServices.configuresLoginItemAtLaunch = true;
    MacHost host(std::move(hostServices));
    running = &host;
    std::unique_ptr<ui::TrayApplication> tray;
    if (withTray) {
        tray = std::make_unique<ui::TrayApplication>(host, quit, &app);
    } else {
        // Without a tray nothing else could open the window.
        host.showWindow();
    }
    if (options.hostReady) options.hostReady(host);

    const int code = app.exec();
    tray.reset();
    if (!host.waitForCaptureStops(CaptureStopper::quitWaitSeconds)) {
        std::cerr << CaptureStopper::gaveUpSentence << std::endl;
    }
    return code;
}

}  // namespace deskling
