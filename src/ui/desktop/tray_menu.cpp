#include "ui/desktop/tray_menu.h"

#include <QCursor>
#include <QKeySequence>
#include <QTimer>

#include "host/mac_host.h"
#include "ui/desktop/artwork.h"
#include "ui/desktop/host_changes.h"

namespace deskling::ui {

namespace {

// Values from elsewhere are shown as they are, never read as mnemonics.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

TrayMenu::TrayMenu(MacHost& host, std::function<void()> quit, QObject* parent)
    : QObject(parent), host_(host), quit_(std::move(quit)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("Deskling Host"));
    onEveryHostChange(host, this, [this] { scheduleRebuild(); });
    rebuild();
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::scheduleRebuild() {
    // An action's handler may change the host: its entry must outlive that handler.
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildScheduled_ = false;
        rebuild();
    });
}

void TrayMenu::rebuild() {
    menu_->clear();
    MacHost& host = host_;

    QString status;
    if (host.isConnected()) {
        status = QStringLiteral("Connected to ") + literal(host.peerNameText());
    } else if (host.isSharing()) {
        status = QStringLiteral("Ready for your iPhone");
    } else {
        status = QStringLiteral("Sharing is off");
    }
    // Plain lines of text: shown, never chosen.
    menu_->addAction(status)->setEnabled(false);
    if (host.isSharing()) {
        menu_->addAction(QStringLiteral("Pairing code: ") + literal(host.pairingCodeText()))
            ->setEnabled(false);
    }
    menu_->addSeparator();

    menu_->addAction(QStringLiteral("Open Deskling Host"), &host, [&host] { host.showWindow(); });
    if (host.isSharing()) {
        menu_->addAction(QStringLiteral("Stop sharing"), &host, [&host] { host.stop(); });
    } else {
        QAction* start = menu_->addAction(
            host.isStarting() ? QStringLiteral("Starting\u2026") : QStringLiteral("Start sharing"),
            &host, [&host] {
                host.showWindow();
                // Started on a later turn of the loop; the
                // menu does not wait for it.
                QTimer::singleShot(0, &host, [&host] { host.start(true); });
            });
        start->setEnabled(!host.isStarting());
    }
    menu_->addSeparator();

    QAction* quit = menu_->addAction(QStringLiteral("Quit Deskling Host"), &host, [this] {
        host_.stop();
        if (quit_) quit_();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    emit rebuilt();
}

TrayApplication::TrayApplication(MacHost& host, std::function<void()> quit, QObject* parent)
    : QObject(parent), menu_(host, std::move(quit)), icon_(this) {
    icon_.setIcon(trayMarkIcon());
    icon_.setToolTip(QStringLiteral("Deskling Host"));
    icon_.setContextMenu(menu_.menu());
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) menu_.menu()->popup(QCursor::pos());
    });
    icon_.show();
}

TrayApplication::~TrayApplication() = default;

}  // namespace deskling::ui
