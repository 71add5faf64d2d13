#include "ui/desktop/main_window_model.h"

#include <QFontDatabase>
#include <QPointer>
#include <QSysInfo>

#include "host/mac_host.h"
#include "ui/desktop/host_changes.h"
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
    });
    updateManualConnection();
    updatePairingImage();
}

MainWindowModel::~MainWindowModel() = default;

QString MainWindowModel::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void MainWindowModel::quit() {
    if (settings_.quit) settings_.quit();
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

void MainWindowModel::updateManualConnection() {
    QString line;
    if (auto port = host_.listeningPort()) {
        line = QStringLiteral("Manual connection: ") + settings_.networkHostName +
               QStringLiteral(" \u00b7 Port ") + QString::number(*port);
    }
    if (line == manualConnection_) return;
    manualConnection_ = line;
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
