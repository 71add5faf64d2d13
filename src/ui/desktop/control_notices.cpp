#include "ui/desktop/control_notices.h"

#include <QCoreApplication>

#include "host/host_texts.h"
#include "host/mac_host.h"
#include "platform/qt/shown_translation.h"

namespace deskling::ui {
namespace {

// The notifications' texts, all in one place.
QString shownDevice(const std::string& device) {
    // The stand-in for a device without a name is ours, and so in the reader's language.
    return device == HostText::defaultPeerName ? platform::translatedShownText(device)
                                               : QString::fromStdString(device);
}
QString controllingSummary(const std::string& device) {
    return QCoreApplication::translate("ControlNotices", "%1 is now controlling this computer")
        .arg(shownDevice(device));
}
QString stoppedControllingSummary(const std::string& device) {
    return QCoreApplication::translate("ControlNotices", "%1 stopped controlling this computer")
        .arg(shownDevice(device));
}
QString stopSharingLabel() { return QCoreApplication::translate("ControlNotices", "Stop sharing"); }
QString loginStartFailedSummary() {
    return QCoreApplication::translate("ControlNotices", "Sharing couldn\u2019t start at login");
}

}  // namespace

ControlNotices::ControlNotices(MacHost& host, platform::Notifier& notifier, bool launchedAtLogin)
    : QObject(&host), host_(host), notifier_(notifier) {
    watchingLoginStart_ = launchedAtLogin && host.startup()->startSharingAutomatically();
    nameWait_.setSingleShot(true);
    nameWait_.setInterval(nameWaitMilliseconds);
    connect(&nameWait_, &QTimer::timeout, this,
            [this] { announceConnection(std::string(HostText::defaultPeerName)); });
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &ControlNotices::review);

    connect(&host, &MacHost::isConnectedChanged, this, &ControlNotices::connectionChanged);
    connect(&host, &MacHost::peerNameChanged, this, [this] {
        // The device's hello: until it comes, the name is the one of the device before.
        if (connected_ && !announced_) announceConnection(host_.peerName());
    });
    for (auto signal : {&MacHost::statusChanged, &MacHost::isSharingChanged,
                        &MacHost::isStartingChanged, &MacHost::isConnectedChanged}) {
        connect(&host, signal, &settle_, qOverload<>(&QTimer::start));
    }
    notifier_.setActionHandler([this](const std::string& key) {
        if (key == stopSharingAction) host_.stop();
    });
}

ControlNotices::~ControlNotices() {
    notifier_.setActionHandler({});
    // A button that would stop sharing, after the program is gone, would do nothing.
    if (showsConnection_) notifier_.withdraw();
}

void ControlNotices::connectionChanged() {
    if (host_.isConnected() == connected_) return;
    connected_ = host_.isConnected();
    if (connected_) {
        announced_ = false;
        disconnectionToTell_ = false;
        nameWait_.start();
    } else {
        nameWait_.stop();
        if (!announced_) deviceName_ = std::string(HostText::defaultPeerName);
        disconnectionToTell_ = true;
    }
}

void ControlNotices::announceConnection(const std::string& name) {
    nameWait_.stop();
    announced_ = true;
    deviceName_ = name;
    platform::Notification notification;
    notification.summary = controllingSummary(name).toStdString();
    notification.actions = {{stopSharingAction, stopSharingLabel().toStdString()}};
    notification.category = "network.connected";
    notifier_.show(std::move(notification));
    showsConnection_ = true;
}

void ControlNotices::review() {
    if (disconnectionToTell_) {
        disconnectionToTell_ = false;
        platform::Notification notification;
        notification.summary = stoppedControllingSummary(deviceName_).toStdString();
        notification.body = host_.statusText().toStdString();
        notification.category = "network.disconnected";
        notifier_.show(std::move(notification));
        showsConnection_ = false;
    }
    if (!watchingLoginStart_ || host_.isStarting()) return;
    const std::string& status = host_.status();
    // Sharing, or stopped by the user: nothing to tell. A status still the first one or the
    // keyring's: the start has not failed (its listener may not be ready yet).
    if (host_.isSharing() || status == HostText::sharingOff) {
        watchingLoginStart_ = false;
    } else if (status != HostText::ready && status != HostText::waitingForKeyring) {
        watchingLoginStart_ = false;
        platform::Notification notification;
        notification.summary = loginStartFailedSummary().toStdString();
        notification.body = host_.statusText().toStdString();
        notification.category = "network.error";
        notifier_.show(std::move(notification));
    }
}

}  // namespace deskling::ui
