#include "ui/desktop/tray_menu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QTimer>

#include "host/host_changes.h"
#include "host/mac_host.h"

namespace deskling::ui {

namespace {

// Values from elsewhere are shown as they are, never read as mnemonics.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The tray's words, in one place.
struct TrayText {
    static QString title() { return QStringLiteral("Deskling Host"); }
    static QString connectedTo(const QString& device) {
        return TrayMenu::tr("Connected to %1").arg(device);
    }
    static QString ready() { return TrayMenu::tr("Ready for your iPhone"); }
    static QString off() { return TrayMenu::tr("Sharing is off"); }
    static QString pairingCode(const QString& code) {
        return TrayMenu::tr("Pairing code: %1").arg(code);
    }
    static QString open() { return TrayMenu::tr("Open Deskling Host"); }
    static QString start() { return TrayMenu::tr("Start sharing"); }
    static QString starting() { return TrayMenu::tr("Starting\u2026"); }
    static QString stop() { return TrayMenu::tr("Stop sharing"); }
    static QString quit() { return TrayMenu::tr("Quit Deskling Host"); }
    // The tooltip: the application, then its state.
    static QString toolTip(const QString& status) {
        return TrayMenu::tr("Deskling Host \u2014 %1").arg(status);
    }
};

TrayState stateOf(const MacHost& host) {
    if (host.isConnected()) return TrayState::Connected;
    return host.isSharing() ? TrayState::Ready : TrayState::Off;
}

}  // namespace

TrayMenu::TrayMenu(MacHost& host, std::function<void()> quit, QObject* parent)
    : QObject(parent), host_(host), quit_(std::move(quit)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(TrayText::title());
    // Plain lines of text: shown, never chosen.
    status_ = menu_->addAction(QString());
    status_->setEnabled(false);
    code_ = menu_->addAction(QString());
    code_->setEnabled(false);
    menu_->addSeparator();

    open_ = menu_->addAction(TrayText::open(), &host, [&host] { host.showWindow(); });
    start_ = menu_->addAction(TrayText::start(), &host, [&host] {
        host.showWindow();
        // Started on a later turn of the loop; the menu does not wait for it.
        QTimer::singleShot(0, &host, [&host] { host.start(true); });
    });
    stop_ = menu_->addAction(TrayText::stop(), &host, [&host] { host.stop(); });
    menu_->addSeparator();

    quitAction_ = menu_->addAction(TrayText::quit(), &host, [this] {
        host_.stop();
        if (quit_) quit_();
    });
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    onEveryHostChange(host, this, [this] { update(); });
    update();
}

TrayMenu::~TrayMenu() = default;

QString TrayMenu::statusText() const {
    if (host_.isConnected()) return TrayText::connectedTo(host_.peerNameText());
    return host_.isSharing() ? TrayText::ready() : TrayText::off();
}

void TrayMenu::update() {
    // Setting what an entry already shows changes nothing, so this is cheap on every change.
    const bool sharing = host_.isSharing();
    status_->setText(literal(statusText()));
    code_->setText(sharing ? literal(TrayText::pairingCode(host_.pairingCodeText())) : QString());
    code_->setVisible(sharing);
    start_->setVisible(!sharing);
    start_->setText(host_.isStarting() ? TrayText::starting() : TrayText::start());
    start_->setEnabled(!host_.isStarting());
    stop_->setVisible(sharing);
    emit updated();
}

TrayApplication::TrayApplication(MacHost& host, std::function<void()> quit, TrayPresence::Kind kind,
                                 std::optional<QColor> xembedForeground, QObject* parent)
    : QObject(parent),
      host_(host),
      menu_(host, std::move(quit)),
      icon_(this),
      kind_(kind),
      // Where the tray does not say, the desktop's text colour: panels mostly follow the theme.
      foreground_(
          xembedForeground.value_or(QGuiApplication::palette().color(QPalette::WindowText))) {
    icon_.setContextMenu(menu_.menu());
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
            case QSystemTrayIcon::Trigger:
            case QSystemTrayIcon::DoubleClick:
                host_.showWindow();
                break;
            case QSystemTrayIcon::Context:
                // An XEmbed tray's right click opens the menu by itself; a StatusNotifierItem
                // panel asks for it only where it does not show the exported menu.
                if (kind_ == TrayPresence::Kind::StatusNotifier)
                    menu_.menu()->popup(QCursor::pos());
                break;
            default:
                break;
        }
    });
    connect(&menu_, &TrayMenu::updated, this, &TrayApplication::update);
    update();
    icon_.show();
}

TrayApplication::~TrayApplication() = default;

QIcon TrayApplication::iconFor(TrayState state) const {
    return kind_ == TrayPresence::Kind::StatusNotifier ? themedTrayIcon(state)
                                                       : tintedTrayIcon(state, foreground_);
}

void TrayApplication::update() {
    // Only real changes reach the tray: each one is a repaint or a signal on the bus.
    const TrayState state = stateOf(host_);
    if (shownState_ != state) {
        shownState_ = state;
        icon_.setIcon(iconFor(state));
    }
    const QString toolTip = TrayText::toolTip(menu_.statusText());
    if (toolTip != shownToolTip_) {
        shownToolTip_ = toolTip;
        icon_.setToolTip(toolTip);
    }
}

}  // namespace deskling::ui
