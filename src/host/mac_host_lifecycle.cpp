// Construction, start and stop of sharing, the listener and its advertisement, and the
// automatic start.

#include <QCoreApplication>

#include "host/firewall_note.h"
#include "host/host_texts.h"
#include "host/mac_host.h"
#include "pairing/pairing_store.h"
#include "transport/peer_connection.h"
#include "transport/secure_connection.h"

#include <utility>
#include <variant>

namespace deskling {

MacHost::MacHost(HostServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // 1. Startup preferences over the user defaults and the login item.
    startup_ =
        std::make_unique<HostStartupSettings>(services_.defaults, std::move(services_.loginItem));
    // 2. Published fields, the permissions read now.
    status_ = std::string(HostText::ready);
    screenPermission_ = services_.displays.preflightScreenCaptureAccess();
    screenProblem_ = shownProblem(screenPermission_, services_.displays.screenCaptureProblem(),
                                  HostText::screenUnavailable);
    inputPermission_ = services_.input.preflightPostEventAccess();
    inputProblem_ = shownProblem(inputPermission_, services_.input.postEventProblem(),
                                 HostText::inputUnavailable);
    peerName_ = std::string(HostText::defaultPeerName);
    // 3. Plain fields and the identity.
    lastClickAt_ = distantPast;
    generation_ = QUuid::createUuid();
    hostID_ = loadOrCreateHostID();
    // 4. The permission poll, for the life of the process.
    permissionTimer_ =
        services_.mainQueue.scheduleRepeating(permissionPollInterval, [weak = weakHost()] {
            if (MacHost* host = weak.get()) host->refreshPermissions();
        });
    // 5. to 8. Launch, startup preference and termination.
    observeApplication();
}

MacHost::~MacHost() {
    // Fields only; callbacks handed out see the host gone through their weak reference.
    alive_.reset();
    QObject::disconnect(startupSubscription_);
}

void MacHost::subscribeToStartupSettings() {
    // Only later assignments count: the signal does not replay the current value.
    startupSubscription_ = connect(
        startup_.get(), &HostStartupSettings::startSharingAutomaticallyChanged, this, [this] {
            const bool enabled = startup_->startSharingAutomatically();
            services_.mainQueue.post([weak = weakHost(), enabled] {
                MacHost* host = weak.get();
                if (!host) return;
                if (enabled) {
                    host->beginAutomaticSharing();
                } else {
                    host->waitingToStartAutomatically_ = false;
                }
            });
        });
}

void MacHost::start(bool requestPermissions) {
    if (isSharing_ || isStarting_) return;
    setIsStarting(true);
    refreshPermissions();
    if (!screenPermission_) {
        if (requestPermissions) {
            if (!services_.displays.requestScreenCaptureAccess()) {
                openSettings("Privacy_ScreenCapture");
            }
            refreshPermissions();
        }
        setStatus(std::string(HostText::allowScreenRecording));
        setIsStarting(false);
        return;
    }
    // A listener that never reported ready may still be around from an earlier start
    // (its start found sharing not yet on): retire it before making another.
    cancelListener();
    if (healthTimer_) {
        healthTimer_->invalidate();
        healthTimer_.reset();
    }
    const QUuid token = QUuid::createUuid();
    generation_ = token;
    // Said before the desktop's own dialog appears, so the person knows what it is for.
    if (std::string notice = services_.displays.listingNotice(); !notice.empty()) {
        setStatus(std::move(notice));
    }
    // The one wait of a start: a stop meanwhile retires the token.
    services_.displays.getShareableContent(
        [weak = weakHost(), token](platform::ShareableContent content) {
            if (MacHost* host = weak.get()) host->continueStart(token, std::move(content));
        });
}

void MacHost::continueStart(QUuid token, platform::ShareableContent content) {
    // A stop meanwhile wins over whatever the answer says.
    if (generation_ != token) {
        setIsStarting(false);
        return;
    }
    if (auto* error = std::get_if<platform::CaptureError>(&content)) {
        failStart(error->description);
        return;
    }
    const auto& displays = std::get<std::vector<platform::Display>>(content);
    if (displays.empty()) {
        setStatus(std::string(HostText::noDisplay));
        setIsStarting(false);
        return;
    }
    const platform::Display* chosen = &displays.front();
    if (auto mainID = services_.displays.mainDisplayID()) {
        for (const auto& display : displays) {
            if (display.displayID == *mainID) {
                chosen = &display;
                break;
            }
        }
    }
    display_ = *chosen;
    // The second wait: the keyring may ask to be unlocked, or come up after the host.
    loadOrCreatePairingCode(token);
}

void MacHost::continueStart(QUuid token, PairingCodeOutcome outcome) {
    if (generation_ != token) {
        setIsStarting(false);
        return;
    }
    if (outcome.failure) {
        setPairingCode({});
        failStart(*outcome.failure);
        return;
    }
    setPairingCode(std::move(outcome.code));

    std::shared_ptr<platform::Listener> listener;
    try {
        listener = services_.network.makeListener(SecureConnection::parameters(pairingCode_),
                                                  preferredPort());
    } catch (const platform::NetworkError& error) {
        failStart(error.what());
        return;
    }
    armListener(*listener, token, *display_);
    listener_ = listener;
    listener->start(services_.mainQueue);

    healthTimer_ = services_.mainQueue.scheduleRepeating(healthTickInterval, [weak = weakHost()] {
        if (MacHost* host = weak.get()) host->healthTick();
    });
    setIsStarting(false);
}

void MacHost::failStart(const std::string& description) {
    setStatus(std::string(HostText::screenAccessFailedPrefix) + description);
    setIsStarting(false);
}

void MacHost::armListener(platform::Listener& listener, QUuid token,
                          const platform::Display& display) {
    platform::ServiceDescription service;
    service.name = computerName();
    service.type = serviceType;
    service.txtRecord = {{"id", hostID_}};
    listener.setService(std::move(service));

    listener.setServiceRegistrationUpdateHandler(
        [weak = weakHost(), token](platform::ServiceRegistrationChange change,
                                   const platform::ServiceEndpoint& endpoint) {
            MacHost* host = weak.get();
            if (!host || host->generation_ != token) return;
            if (change == platform::ServiceRegistrationChange::add) {
                host->setPairingServiceName(endpoint.name);
            }
        });
    listener.setStateUpdateHandler(
        [weak = weakHost(), token](platform::ListenerState state,
                                   const std::optional<platform::NetworkError>& error) {
            MacHost* host = weak.get();
            if (!host || host->generation_ != token) return;
            if (state == platform::ListenerState::failed) {
                host->stop();
                host->setStatus(error ? portProblem(host->preferredPort(), *error,
                                                    HostText::sharingFailedPrefix)
                                      : std::string(HostText::sharingFailedPrefix));
            } else if (state == platform::ListenerState::ready) {
                host->setIsSharing(true);
                host->setStatus(std::string(HostText::scanOrEnterCode));
                emit host->listeningPortChanged();
                host->checkFirewall();
            }
        });
    listener.setNewConnectionHandler(
        [weak = weakHost(), token, display](std::shared_ptr<platform::Connection> connection) {
            MacHost* host = weak.get();
            if (host && host->generation_ == token && !host->peer_) {
                host->accept(std::move(connection), display);
            } else {
                connection->cancel();
            }
        });
}

void MacHost::cancelListener() {
    if (!listener_) return;
    listener_->setServiceRegistrationUpdateHandler({});
    listener_->setStateUpdateHandler({});
    listener_->setNewConnectionHandler({});
    listener_->cancel();
    listener_.reset();
}

void MacHost::stop() {
    waitingToStartAutomatically_ = false;
    generation_ = QUuid::createUuid();
    setPairingServiceName(std::nullopt);
    cancelListener();
    closeHandshakes();
    if (peer_) {
        // The close callback tears the session down at once.
        std::shared_ptr<PeerConnection> peer = peer_;
        peer->close(std::string(HostText::sharingStoppedReason));
        peer_.reset();
    }
    stopCapture();
    if (healthTimer_) {
        healthTimer_->invalidate();
        healthTimer_.reset();
    }
    if (mouseIsDown_) {
        releaseButton();
        mouseIsDown_ = false;
    }
    setIsConnected(false);
    setIsSharing(false);
    setPairingCode({});
    ++firewallCheck_;
    setFirewallNote({});
    setStatus(std::string(HostText::sharingOff));
}

std::uint16_t MacHost::preferredPort() const {
    if (portForThisRun_) return *portForThisRun_;
    const auto value = services_.defaults->value(portKey);
    if (value && value->is_number_integer()) {
        const auto port = value->get<std::int64_t>();
        if (port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

void MacHost::usePortForThisRun(std::uint16_t port) {
    portForThisRun_ = port;
    emit preferredPortChanged();
}

void MacHost::changePort(int port) {
    if (port < 0 || port > 65535) {
        showPortProblem(std::string(HostText::portOutOfRange));
        emit preferredPortChanged();  // the field shows the port in force again
        return;
    }
    const auto wanted = static_cast<std::uint16_t>(port);
    if (wanted == preferredPort()) return;
    const bool listening = listener_ && listener_->port();
    if (listening) {
        if (auto error = listener_->moveToPort(wanted)) {
            showPortProblem(portProblem(wanted, *error, HostText::portFailedPrefix(wanted)));
            emit preferredPortChanged();
            return;
        }
    }
    portForThisRun_.reset();
    if (wanted == 0) {
        services_.defaults->removeValue(portKey);
    } else {
        services_.defaults->setValue(portKey, wanted);
    }
    emit preferredPortChanged();
    if (statusBeforePortProblem_) setStatus(*std::exchange(statusBeforePortProblem_, {}));
    if (listening) {
        emit listeningPortChanged();
        checkFirewall();
    }
}

std::string MacHost::portProblem(std::uint16_t port, const platform::NetworkError& error,
                                 std::string_view otherPrefix) {
    switch (error.reason()) {
        case platform::NetworkError::Reason::portInUse:
            return HostText::portInUse(port);
        case platform::NetworkError::Reason::portNotAllowed:
            return HostText::portNotAllowed(port);
        case platform::NetworkError::Reason::other:
            break;
    }
    return std::string(otherPrefix) + error.what();
}

void MacHost::showPortProblem(std::string problem) {
    std::optional<std::string> before =
        statusBeforePortProblem_ ? statusBeforePortProblem_ : std::optional(status_);
    setStatus(std::move(problem));
    statusBeforePortProblem_ = std::move(before);
}

void MacHost::checkFirewall() {
    const std::uint64_t check = ++firewallCheck_;
    setFirewallNote({});
    const auto port = listeningPort();
    if (!services_.firewall || !port) return;
    const bool fixedPort = preferredPort() != 0;
    services_.firewall->check(*port, [weak = weakHost(), check, port = *port,
                                      fixedPort](std::optional<platform::FirewallFinding> finding) {
        MacHost* host = weak.get();
        if (!host || host->firewallCheck_ != check) return;
        if (!finding) {
            host->setFirewallNote({});
            return;
        }
        const auto translate = [](const char* sentence) {
            return QCoreApplication::translate(platform::shownTextContext, sentence).toStdString();
        };
        host->setFirewallNote(
            deskling::firewallNote(*finding, port, fixedPort),
            QString::fromStdString(deskling::firewallNote(*finding, port, fixedPort, translate)));
    });
}

void MacHost::beginAutomaticSharing() {
    if (!startup_->startSharingAutomatically()) return;
    if (services_.displays.preflightScreenCaptureAccess()) {
        waitingToStartAutomatically_ = false;
        if (!services_.input.preflightPostEventAccess()) showWindow();
        services_.mainQueue.post([weak = weakHost()] {
            MacHost* host = weak.get();
            // A start made meanwhile may have its listener on the way to ready; starting
            // again would replace it with another port and advertisement.
            if (host && !host->listener_) host->start(false);
        });
    } else {
        waitingToStartAutomatically_ = true;
        setStatus(std::string(HostText::allowScreenRecordingToStartAutomatically));
        showWindow();
    }
}

std::string MacHost::computerName() const {
    std::string name = services_.workspace.localizedComputerName();
    return name.empty() ? std::string(HostText::defaultComputerName) : name;
}

std::optional<std::uint16_t> MacHost::listeningPort() const {
    return listener_ ? listener_->port() : std::nullopt;
}

std::string MacHost::keyringDescription() const { return services_.keyring.description(); }

void MacHost::waitForCaptureStops() { captureStopper_.waitUntilIdle(); }

bool MacHost::waitForCaptureStops(double seconds) { return captureStopper_.waitUntilIdle(seconds); }

// Published fields: every assignment notifies.

void MacHost::setIsSharing(bool value) {
    isSharing_ = value;
    emit isSharingChanged();
    emit pairingQRPayloadChanged();
}

void MacHost::setIsStarting(bool value) {
    isStarting_ = value;
    emit isStartingChanged();
}

void MacHost::setIsConnected(bool value) {
    isConnected_ = value;
    emit isConnectedChanged();
}

void MacHost::setPairingCode(std::string value) {
    pairingCode_ = std::move(value);
    emit pairingCodeChanged();
    emit pairingQRPayloadChanged();
}

void MacHost::setPairingServiceName(std::optional<std::string> value) {
    pairingServiceName_ = std::move(value);
    emit pairingServiceNameChanged();
    emit pairingQRPayloadChanged();
}

void MacHost::setStatus(std::string value) {
    statusBeforePortProblem_.reset();
    status_ = std::move(value);
    emit statusChanged();
}

void MacHost::setScreenPermission(bool value) {
    screenPermission_ = value;
    emit screenPermissionChanged();
}

void MacHost::setInputPermission(bool value) {
    inputPermission_ = value;
    emit inputPermissionChanged();
}

void MacHost::setReceivedInputCount(std::int64_t value) {
    receivedInputCount_ = value;
    emit receivedInputCountChanged();
}

void MacHost::setPeerName(std::string value) {
    peerName_ = std::move(value);
    emit peerNameChanged();
}

void MacHost::setFirewallNote(std::string value, QString shown) {
    firewallNote_ = std::move(value);
    firewallNoteShown_ = std::move(shown);
    emit firewallNoteChanged();
}

QString MacHost::peerNameText() const {
    // The stand-in for a device without a name is ours, and so in the reader's language.
    return peerName_ == HostText::defaultPeerName ? platform::translatedShownText(peerName_)
                                                  : QString::fromStdString(peerName_);
}

QString MacHost::pairingServiceNameText() const {
    return pairingServiceName_ ? QString::fromStdString(*pairingServiceName_) : QString();
}

QString MacHost::pairingQRPayloadText() const {
    auto payload = pairingQRPayload();
    return payload ? QString::fromStdString(*payload) : QString();
}

}  // namespace deskling
