#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application_events.h"

namespace deskling {
class MacHost;
}

namespace deskling::ui {

// What the main window shows beside the host's own published state: the words this
// desktop uses, the manual-connection line, the QR image, and what closing the window
// does. It also refreshes the permissions and the login item whenever the application
// becomes active. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString manualConnection READ manualConnection NOTIFY manualConnectionChanged)
    // The ways to reach the listener by hand, while it has a port: this computer's network
    // name, its addresses (IPv4 first, then IPv6, loopback left out) and the port.
    Q_PROPERTY(QString networkHostName READ networkHostName CONSTANT)
    Q_PROPERTY(QString desktopName READ desktopName CONSTANT)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY manualConnectionChanged)
    Q_PROPERTY(QString port READ port NOTIFY manualConnectionChanged)
    // The pairing QR at one pixel per module; null while there is none.
    Q_PROPERTY(QImage pairingImage READ pairingImage NOTIFY pairingImageChanged)
    Q_PROPERTY(bool hasPairingImage READ hasPairingImage NOTIFY pairingImageChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    // Read when the window closes: a tray that appears later takes the application over.
    Q_PROPERTY(bool closeAsksToKeepSharing READ closeAsksToKeepSharing)

public:
    struct Settings {
        // The name devices on the network reach this computer by.
        QString networkHostName;
        // True while there is no tray: the window is then the application, and closing it
        // offers to quit.
        std::function<bool()> closeAsksToKeepSharing;
        // Stops sharing and ends the application.
        std::function<void()> quit;
        // The desktop the host shares, as people know it ("X11", "GNOME (Mutter)"); empty
        // where none is told.
        QString desktopName = {};
    };

    MainWindowModel(MacHost& host, platform::ApplicationEvents& application, Settings settings,
                    QObject* parent = nullptr);
    ~MainWindowModel() override;

    [[nodiscard]] QString manualConnection() const { return manualConnection_; }
    [[nodiscard]] QString desktopName() const { return settings_.desktopName; }
    [[nodiscard]] QString networkHostName() const { return settings_.networkHostName; }
    [[nodiscard]] QStringList addresses() const { return addresses_; }
    [[nodiscard]] QString port() const { return port_; }
    [[nodiscard]] QImage pairingImage() const { return pairingImage_; }
    [[nodiscard]] bool hasPairingImage() const { return !pairingImage_.isNull(); }
    [[nodiscard]] QString monospaceFamily() const;
    [[nodiscard]] bool closeAsksToKeepSharing() const {
        return settings_.closeAsksToKeepSharing && settings_.closeAsksToKeepSharing();
    }

    Q_INVOKABLE void quit();
    // Where the addresses come from (by default the interfaces' own), read again at once.
    void setAddressSource(std::function<std::vector<std::string>()> source);
    // Puts `text` on the clipboard, for the copy buttons.
    Q_INVOKABLE void copy(const QString& text);
    // The port field's text, applied: empty is automatic (0); anything that is no port from 0
    // to 65535 gets the host's sentence for it.
    Q_INVOKABLE void applyPort(const QString& text);

    // The host name as the local network's multicast DNS knows it.
    static QString localNetworkHostName();
    // The addresses to show: loopback left out, IPv4 before IPv6, each kind in the given order.
    static QStringList shownAddresses(const std::vector<std::string>& addresses);

signals:
    void manualConnectionChanged();
    void pairingImageChanged();

private:
    void updateManualConnection(bool readAddresses = false);
    void updatePairingImage();

    MacHost& host_;
    Settings settings_;
    std::unique_ptr<platform::ObserverToken> activeObserver_;
    QString manualConnection_;
    std::function<std::vector<std::string>()> addressSource_;
    QStringList addresses_;
    QString port_;
    QImage pairingImage_;
    QString lastPayload_;
};

}  // namespace deskling::ui
