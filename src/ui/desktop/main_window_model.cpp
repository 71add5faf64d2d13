#include "ui/desktop/main_window_model.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSysInfo>

#include <utility>

#include "app/local_addresses.h"
#include "host/host_changes.h"
#include "host/mac_host.h"
#include "ui/desktop/pairing_image.h"

namespace deskling::ui {

MainWindowModel::MainWindowModel(MacHost& host, platform::ApplicationEvents& application,
                                 Settings settings, QObject* parent)
    : QObject(parent), host_(host), settings_(std::move(settings)) {
    // Read again on every published change, a move to another port included.
    onEveryHostChange(host, this, [this] { updateManualConnection(); });
    connect(&host, &MacHost::pairingQRPayloadChanged, this, [this] { updatePairingImage(); });

    QPointer<MainWindowModel> weak(this);
    activeObserver_ = application.addObserver(platform::ApplicationEvent::didBecomeActive, [weak] {
        if (!weak) return;
        weak->host_.refreshPermissions();
        weak->host_.startup()->refresh();
        // The network may have changed while the window was in the background.
        weak->updateManualConnection(true);
    });
    updateManualConnection(true);
    updatePairingImage();
}

MainWindowModel::~MainWindowModel() = default;

QString MainWindowModel::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void MainWindowModel::quit() {
    if (settings_.quit) settings_.quit();
}

void MainWindowModel::setAddressSource(std::function<std::vector<std::string>()> source) {
    addressSource_ = std::move(source);
    updateManualConnection(true);
}

void MainWindowModel::copy(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void MainWindowModel::applyPort(const QString& text) {
    const QString trimmed = text.trimmed();
    bool isNumber = false;
    const int port = trimmed.isEmpty() ? 0 : trimmed.toInt(&isNumber);
    host_.changePort(trimmed.isEmpty() || isNumber ? port : -1);
}

QString MainWindowModel::localNetworkHostName() {
    QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) name = QStringLiteral("localhost");
    // A bare host name is announced by the multicast DNS responder in the .local domain.
    if (!name.contains(u'.')) name += QStringLiteral(".local");
    return name;
}

QStringList MainWindowModel::shownAddresses(const std::vector<std::string>& addresses) {
    QStringList version4;
    QStringList version6;
    for (const std::string& text : addresses) {
        const QHostAddress address(QString::fromStdString(text));
        if (address.isNull() || address.isLoopback()) continue;
        (address.protocol() == QAbstractSocket::IPv4Protocol ? version4 : version6)
            << address.toString();
    }
    return version4 + version6;
}

void MainWindowModel::updateManualConnection(bool readAddresses) {
    // Host changes come with every input event: the interfaces are read again only when the
    // port changes or the window comes forward.
    QString line;
    QString port;
    if (auto listening = host_.listeningPort()) {
        port = QString::number(*listening);
        line = tr("Manual connection: %1 \u00b7 Port %2").arg(settings_.networkHostName, port);
    }
    QStringList addresses = addresses_;
    if (port.isEmpty()) {
        addresses.clear();
    } else if (readAddresses || port != port_) {
        addresses = shownAddresses(addressSource_ ? addressSource_() : localAddresses());
    }
    if (line == manualConnection_ && port == port_ && addresses == addresses_) return;
    manualConnection_ = line;
    port_ = port;
    addresses_ = addresses;
    emit manualConnectionChanged();
}

void MainWindowModel::updatePairingImage() {
    const QString payload = host_.pairingQRPayloadText();
    if (payload == lastPayload_) return;
    lastPayload_ = payload;
    auto image = ui::pairingImage(payload);
    pairingImage_ = image ? *image : QImage();
    emit pairingImageChanged();
}

}  // namespace deskling::ui
