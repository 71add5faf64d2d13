#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/jpeg_file.h"
#include "host/capture_stopper.h"
#include "host/host_services.h"
#include "platform/qt/shown_translation.h"
#include "protocol/messages.h"
#include "protocol/packet_kind.h"
#include "startup/host_startup_settings.h"

namespace deskling {

class PeerConnection;
class ScreenCapture;

// The one coordinator of the program: owns the listener and its advertisement, the one
// connected device, the screen capture, the two timers and the application observers,
// and publishes the state the views show. Main thread only.
//
// Its operations are spread over files by concern: mac_host_lifecycle.cpp (construction,
// start, listener, stop, automatic start), mac_host_session.cpp (a connected device),
// mac_host_input.cpp (injecting the device's input), mac_host_permissions.cpp (permission
// checks, launch and termination, window and settings) and mac_host_identity.cpp (host
// identity, pairing code, QR payload, reset).
class MacHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSharing READ isSharing NOTIFY isSharingChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString pairingCode READ pairingCodeText NOTIFY pairingCodeChanged)
    Q_PROPERTY(
        QString pairingServiceName READ pairingServiceNameText NOTIFY pairingServiceNameChanged)
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool screenPermission READ screenPermission NOTIFY screenPermissionChanged)
    Q_PROPERTY(bool inputPermission READ inputPermission NOTIFY inputPermissionChanged)
    // Why a permission is missing on this desktop (empty while granted), and whether asking
    // again may change that: without it the rows offer no button.
    Q_PROPERTY(
        QString screenPermissionCause READ screenPermissionCauseText NOTIFY screenPermissionChanged)
    Q_PROPERTY(bool screenPermissionRetry READ screenPermissionRetry NOTIFY screenPermissionChanged)
    Q_PROPERTY(
        QString inputPermissionCause READ inputPermissionCauseText NOTIFY inputPermissionChanged)
    Q_PROPERTY(bool inputPermissionRetry READ inputPermissionRetry NOTIFY inputPermissionChanged)
    Q_PROPERTY(qint64 receivedInputCount READ receivedInputCount NOTIFY receivedInputCountChanged)
    Q_PROPERTY(QString peerName READ peerNameText NOTIFY peerNameChanged)
    // Derived: changes whenever one of the fields it is made of is assigned.
    Q_PROPERTY(QString pairingQRPayload READ pairingQRPayloadText NOTIFY pairingQRPayloadChanged)
    // The port the listener asks for (0: the system picks), as the window's field shows it.
    Q_PROPERTY(int preferredPort READ preferredPortNumber NOTIFY preferredPortChanged)
    // Set while a firewall is found to drop the port: what happens and the command that opens it.
    Q_PROPERTY(QString firewallNote READ firewallNoteText NOTIFY firewallNoteChanged)
    Q_PROPERTY(QString hostID READ hostIDText CONSTANT)
    Q_PROPERTY(deskling::HostStartupSettings* startup READ startup CONSTANT)

public:
    static constexpr const char* hostIDKey = "Ferrowick.hostID";
    static constexpr const char* hasShownSetupKey = "Ferrowick.hasShownSetup";
    // An integer from 1 to 65535 fixes the listener's port; 0, absent or anything else lets
    // the system pick one at every start.
    static constexpr const char* portKey = "Ferrowick.port";
    static constexpr const char* pairingCodeAccount = "host-code";
    static constexpr const char* serviceType = "_ferrowick._tcp";

    static constexpr double permissionPollInterval = 1.0;
    static constexpr double healthTickInterval = 1.0;
    static constexpr double unacknowledgedFrameLimit = 8.0;
    // Handshakes run side by side, so connections that never finish theirs cannot keep the
    // paired device out; these bound what strangers can hold.
    static constexpr std::size_t maximumHandshakes = 8;
    static constexpr std::size_t maximumHandshakesPerAddress = 2;
    static constexpr std::size_t maximumHelloLength = 4096;
    static constexpr std::size_t maximumInputLength = 1024;
    static constexpr int peerNameLength = 80;
    static constexpr double pointerGain = 1.7;
    static constexpr double maximumInputMagnitude = 2000.0;
    static constexpr double doubleClickRadius = 5.0;
    static constexpr std::uint16_t maximumKeyCode = 126;
    // Before every real click, so the first click is never the second of a double click.
    static constexpr double distantPast = -62'135'596'800.0;

    explicit MacHost(HostServices services, QObject* parent = nullptr);
    // Releases the fields only: sharing is stopped by the termination handling, not here.
    ~MacHost() override;

    MacHost(const MacHost&) = delete;
    MacHost& operator=(const MacHost&) = delete;

    // Published state.
    [[nodiscard]] bool isSharing() const { return isSharing_; }
    [[nodiscard]] bool isStarting() const { return isStarting_; }
    [[nodiscard]] bool isConnected() const { return isConnected_; }
    [[nodiscard]] const std::string& pairingCode() const { return pairingCode_; }
    [[nodiscard]] const std::optional<std::string>& pairingServiceName() const {
        return pairingServiceName_;
    }
    [[nodiscard]] const std::string& status() const { return status_; }
    [[nodiscard]] bool screenPermission() const { return screenPermission_; }
    [[nodiscard]] bool inputPermission() const { return inputPermission_; }
    [[nodiscard]] const platform::AccessProblem& screenPermissionProblem() const {
        return screenProblem_;
    }
    [[nodiscard]] const platform::AccessProblem& inputPermissionProblem() const {
        return inputProblem_;
    }
    [[nodiscard]] bool screenPermissionRetry() const { return screenProblem_.retryMayHelp; }
    [[nodiscard]] bool inputPermissionRetry() const { return inputProblem_.retryMayHelp; }
    [[nodiscard]] std::int64_t receivedInputCount() const { return receivedInputCount_; }
    [[nodiscard]] const std::string& peerName() const { return peerName_; }
    [[nodiscard]] const std::string& hostID() const { return hostID_; }
    [[nodiscard]] HostStartupSettings* startup() const { return startup_.get(); }
    // Absent unless sharing, with a code in force and the advertisement registered.
    [[nodiscard]] std::optional<std::string> pairingQRPayload() const;

    // The port devices connect to by address, once the listener is ready.
    [[nodiscard]] std::optional<std::uint16_t> listeningPort() const;
    // The keyring store in use, in one line.
    [[nodiscard]] std::string keyringDescription() const;
    // The port asked for: this run's own (usePortForThisRun), else the preference; 0: the
    // system picks.
    [[nodiscard]] std::uint16_t preferredPort() const;
    [[nodiscard]] const std::string& firewallNote() const { return firewallNote_; }
    // A port for this run only, never stored (the headless host's --port).
    void usePortForThisRun(std::uint16_t port);

    QString pairingCodeText() const { return QString::fromStdString(pairingCode_); }
    QString pairingServiceNameText() const;
    // What the window, tray and notifications show: in the language of the installed
    // translation. The std::string accessors (status(), the headless output) stay English.
    QString statusText() const { return platform::translatedShownText(status_); }
    QString peerNameText() const;
    QString screenPermissionCauseText() const {
        return platform::translatedShownText(screenProblem_.cause);
    }
    QString inputPermissionCauseText() const {
        return platform::translatedShownText(inputProblem_.cause);
    }
    QString pairingQRPayloadText() const;
    QString hostIDText() const { return QString::fromStdString(hostID_); }
    int preferredPortNumber() const { return preferredPort(); }
    QString firewallNoteText() const { return firewallNoteShown_; }

    // Sharing. The outcome of a start is in status, isSharing and isStarting.
    Q_INVOKABLE void start(bool requestPermissions);
    Q_INVOKABLE void stop();
    // Asks for another port (0: the system picks) and keeps it as the preference. While
    // sharing, the listener moves only if the new port can be bound: otherwise the status says
    // why, and the old port and the preference stay.
    Q_INVOKABLE void changePort(int port);

    // Permissions and the desktop.
    Q_INVOKABLE void refreshPermissions();
    Q_INVOKABLE void requestScreenPermission();
    Q_INVOKABLE void requestInputPermission();
    Q_INVOKABLE void showWindow();
    Q_INVOKABLE void revealRunningApp();

    // Forgets the pairing code: every device paired before must pair again.
    Q_INVOKABLE void resetPairing();

    // For tests: waits for the stops of detached captures.
    void waitForCaptureStops();
    // For the programs at quit: the same for at most `seconds`; false when a stop still runs
    // then (a frozen display server), and the program should end without it.
    bool waitForCaptureStops(double seconds);

signals:
    void isSharingChanged();
    void isStartingChanged();
    void isConnectedChanged();
    void pairingCodeChanged();
    void pairingServiceNameChanged();
    void statusChanged();
    void screenPermissionChanged();
    void inputPermissionChanged();
    void receivedInputCountChanged();
    void peerNameChanged();
    void pairingQRPayloadChanged();
    void preferredPortChanged();
    // The listener moved to another port.
    void listeningPortChanged();
    void firewallNoteChanged();

private:
    // A reference to the host that callbacks hold: it reads null once the host is gone.
    class WeakHost {
    public:
        WeakHost(std::weak_ptr<void> token, MacHost* host)
            : token_(std::move(token)), host_(host) {}
        [[nodiscard]] MacHost* get() const { return token_.expired() ? nullptr : host_; }

    private:
        std::weak_ptr<void> token_;
        MacHost* host_;
    };
    [[nodiscard]] WeakHost weakHost() const { return {alive_, const_cast<MacHost*>(this)}; }

    // Every assignment notifies, changed or not.
    void setIsSharing(bool value);
    void setIsStarting(bool value);
    void setIsConnected(bool value);
    void setPairingCode(std::string value);
    void setPairingServiceName(std::optional<std::string> value);
    void setStatus(std::string value);
    void setScreenPermission(bool value);
    void setInputPermission(bool value);
    void setReceivedInputCount(std::int64_t value);
    void setPeerName(std::string value);
    void setFirewallNote(std::string value, QString shown = {});

    // What the keyring gave a start: the code in force, or why there is none.
    struct PairingCodeOutcome {
        std::string code;
        std::optional<std::string> failure;
    };

    // Lifecycle.
    void continueStart(QUuid token, platform::ShareableContent content);
    void continueStart(QUuid token, PairingCodeOutcome outcome);
    void failStart(const std::string& description);
    void armListener(platform::Listener& listener, QUuid token, const platform::Display& display);
    void cancelListener();
    // The port's own sentence for an error of binding it, else the error after a prefix.
    [[nodiscard]] static std::string portProblem(std::uint16_t port,
                                                 const platform::NetworkError& error,
                                                 std::string_view otherPrefix);
    void showPortProblem(std::string problem);
    void checkFirewall();
    void beginAutomaticSharing();
    void subscribeToStartupSettings();
    [[nodiscard]] std::string computerName() const;

    // Session.
    void accept(std::shared_ptr<platform::Connection> connection, const platform::Display& display);
    void peerReady(const std::shared_ptr<PeerConnection>& peer, const platform::Display& display);
    void peerPacket(const std::shared_ptr<PeerConnection>& peer, PacketKind kind,
                    const Bytes& payload);
    void peerClosed(const std::string& reason);
    void handshakeEnded(const std::shared_ptr<PeerConnection>& peer, const std::string& reason);
    [[nodiscard]] bool admitsHandshake(const std::string& address) const;
    [[nodiscard]] bool isHandshaking(const std::shared_ptr<PeerConnection>& peer) const;
    void closeHandshakes();
    void captureFrame(JpegFile jpeg);
    void sendHeldFrame();
    void healthTick();
    void sendControlStatus();
    void stopCapture();
    void stopDetached(std::shared_ptr<ScreenCapture> capture);
    [[nodiscard]] bool isCurrentPeer(const std::shared_ptr<PeerConnection>& peer) const {
        return peer && peer_ == peer;
    }

    // Input.
    void handle(const RemoteInput& input);
    void postKey(std::uint16_t keyCode, const std::vector<KeyboardModifier>& modifiers);
    void releaseButton();

    // Permissions and the application.
    // What stands in the way of a permission as shown: nothing while granted, else the
    // backend's cause or, when it has none, `fallback` with a retry.
    static platform::AccessProblem shownProblem(bool granted, platform::AccessProblem found,
                                                std::string_view fallback);
    void openSettings(const std::string& anchor);
    void observeApplication();
    void handleLaunch();
    void handleTermination();

    // Identity.
    [[nodiscard]] std::string loadOrCreateHostID();
    // Reads the code, or makes and saves one, off the main thread; the start then goes on.
    void loadOrCreatePairingCode(QUuid token);
    static PairingCodeOutcome readOrCreatePairingCode(platform::Keyring& keyring);

    HostServices services_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Published (in declaration order of the model).
    std::unique_ptr<HostStartupSettings> startup_;
    bool isSharing_ = false;
    bool isStarting_ = false;
    bool isConnected_ = false;
    std::string pairingCode_;
    std::optional<std::string> pairingServiceName_;
    std::string status_;
    bool screenPermission_ = false;
    bool inputPermission_ = false;
    platform::AccessProblem screenProblem_;
    platform::AccessProblem inputProblem_;
    std::int64_t receivedInputCount_ = 0;
    std::string peerName_;
    std::string firewallNote_;
    QString firewallNoteShown_;  // the same note as the window shows it

    // Plain fields.
    std::shared_ptr<platform::Listener> listener_;
    std::shared_ptr<PeerConnection> peer_;
    // Connections still in their TLS handshake; the first to finish becomes peer_.
    struct Handshake {
        std::shared_ptr<PeerConnection> peer;
        std::string address;
    };
    std::vector<Handshake> handshakes_;
    std::shared_ptr<ScreenCapture> capture_;
    std::optional<platform::Display> display_;
    std::optional<double> frameSentAt_;
    // The newest frame that came while another was in flight: each is a whole picture, so
    // only the newest matters, and it goes out when the device is ready for it. Dropping it
    // would leave the device showing a change that was made and never sent.
    std::optional<JpegFile> heldFrame_;
    std::unique_ptr<platform::RepeatingTimer> healthTimer_;
    std::unique_ptr<platform::RepeatingTimer> permissionTimer_;
    bool mouseIsDown_ = false;
    double lastClickAt_;  // the distant past until the first click
    platform::EventPoint lastClickPoint_;
    QUuid generation_;
    std::unique_ptr<platform::ObserverToken> terminationObserver_;
    std::unique_ptr<platform::ObserverToken> launchObserver_;
    std::unique_ptr<HostWindowPresenting> setupWindowController_;
    bool handledLaunch_ = false;
    bool waitingToStartAutomatically_ = false;
    QMetaObject::Connection startupSubscription_;
    std::string hostID_;
    std::optional<std::uint16_t> portForThisRun_;
    // The status a port problem replaced, put back once a port is bound; cleared by any other
    // status.
    std::optional<std::string> statusBeforePortProblem_;
    // Only the newest firewall check is shown.
    std::uint64_t firewallCheck_ = 0;

    CaptureStopper captureStopper_;
};

}  // namespace deskling
