#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/application_events.h"

namespace deskling {
class MacHost;
}

namespace deskling::ui {

// The pairing QR the window shows, shared with the image provider that hands it to QML.
class PairingImageStore {
public:
    void set(QImage image);
    [[nodiscard]] QImage get() const;

private:
    mutable std::mutex mutex_;
    QImage image_;
};

// What the main window shows beside the host's own published state: the words this
// desktop uses, the manual-connection line, the QR image, and what closing the window
// does. It also refreshes the permissions and the login item whenever the application
// becomes active. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString inputPermissionName READ inputPermissionName CONSTANT)
    Q_PROPERTY(QString manualConnection READ manualConnection NOTIFY manualConnectionChanged)
    // An image:// address while a QR image exists, else empty.
    Q_PROPERTY(QString pairingImageSource READ pairingImageSource NOTIFY pairingImageSourceChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(bool closeAsksToKeepSharing READ closeAsksToKeepSharing CONSTANT)

public:
    static constexpr const char* pairingImageProviderName = "pairingqr";

    struct Settings {
        // The name the input permission goes by in the host's texts.
        QString inputPermissionName;
        // The name devices on the network reach this computer by.
        QString networkHostName;
        // Without a tray the window is the application: closing it offers to quit.
        bool closeAsksToKeepSharing = false;
        // Stops sharing and ends the application.
        std::function<void()> quit;
    };

    MainWindowModel(MacHost& host, platform::ApplicationEvents& application, Settings settings,
                    std::shared_ptr<PairingImageStore> images, QObject* parent = nullptr);
    ~MainWindowModel() override;

    [[nodiscard]] QString inputPermissionName() const { return settings_.inputPermissionName; }
    [[nodiscard]] QString manualConnection() const { return manualConnection_; }
    [[nodiscard]] QString pairingImageSource() const { return pairingImageSource_; }
    [[nodiscard]] QString monospaceFamily() const;
    [[nodiscard]] bool closeAsksToKeepSharing() const { return settings_.closeAsksToKeepSharing; }

    Q_INVOKABLE void quit();

    // The host name as the local network's multicast DNS knows it.
    static QString localNetworkHostName();

signals:
    void manualConnectionChanged();
    void pairingImageSourceChanged();

private:
    void updateManualConnection();
    void updatePairingImage();

    MacHost& host_;
    Settings settings_;
    std::shared_ptr<PairingImageStore> images_;
    std::unique_ptr<platform::ObserverToken> activeObserver_;
    QString manualConnection_;
    QString pairingImageSource_;
    QString lastPayload_;
    int imageGeneration_ = 0;
};

}  // namespace deskling::ui
