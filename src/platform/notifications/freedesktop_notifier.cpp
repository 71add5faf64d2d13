#include "platform/notifications/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "platform/application_id.h"
#include "platform/desktop/session_bus_probe.h"

#include <algorithm>
#include <utility>

namespace deskling::platform::notifications {
namespace {

constexpr const char* interfaceName = "org.freedesktop.Notifications";

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, Identity identity)
    : bus_(std::move(bus)), identity_(std::move(identity)) {
    // Both signals go to the client that asked for the notification; the ids tell ours apart.
    bus_.connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    auto* capabilities = call(QStringLiteral("GetCapabilities"), {});
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                const QDBusPendingReply<QStringList> reply = *watcher;
                if (reply.isValid()) {
                    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                }
            });
}

FreedesktopNotifier::~FreedesktopNotifier() {
    bus_.disconnect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
}

void FreedesktopNotifier::show(Notification notification) {
    wanted_ = std::move(notification);
    withdrawWanted_ = false;
    sendWhatIsWanted();
}

void FreedesktopNotifier::withdraw() {
    wanted_.reset();
    withdrawWanted_ = true;
    sendWhatIsWanted();
}

void FreedesktopNotifier::setActionHandler(ActionHandler handler) {
    actionHandler_ = std::move(handler);
}

void FreedesktopNotifier::sendWhatIsWanted() {
    if (notifyPending_) return;
    if (wanted_) {
        notify(*std::exchange(wanted_, std::nullopt));
    } else if (withdrawWanted_) {
        withdrawWanted_ = false;
        if (shownID_ == 0) return;
        // Nothing waits for the answer: a notification already gone is just as well.
        call(QStringLiteral("CloseNotification"), {shownID_})->deleteLater();
        shownID_ = 0;
        shownActionKeys_.clear();
    }
}

void FreedesktopNotifier::notify(const Notification& notification) {
    QStringList actions;
    std::vector<std::string> keys;
    for (const auto& action : notification.actions) {
        actions << text(action.key) << text(action.label);
        keys.push_back(action.key);
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
    if (!notification.category.empty()) {
        hints.insert(QStringLiteral("category"), text(notification.category));
    }
    const QString body =
        bodyMarkup_ ? text(notification.body).toHtmlEscaped() : text(notification.body);
    notifyPending_ = true;
    auto* watcher =
        call(QStringLiteral("Notify"), {identity_.applicationName, shownID_, identity_.icon,
                                        text(notification.summary), body, actions, hints, -1});
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, keys = std::move(keys)](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                notifyPending_ = false;
                // Unanswered: whatever was shown before may still be there, under its id.
                if (reply.isValid()) {
                    shownID_ = reply.value();
                    shownActionKeys_ = keys;
                }
                sendWhatIsWanted();
            });
}

QDBusPendingCallWatcher* FreedesktopNotifier::call(const QString& method,
                                                   const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interfaceName, method);
    message.setArguments(arguments);
    return new QDBusPendingCallWatcher(bus_.asyncCall(message, callTimeoutMilliseconds), this);
}

void FreedesktopNotifier::actionInvoked(uint id, const QString& key) {
    // Only for the notification shown now, and only an action it offers: an older one may
    // have offered what no longer applies.
    const std::string action = key.toStdString();
    if (id == 0 || id != shownID_ || !actionHandler_ ||
        std::find(shownActionKeys_.begin(), shownActionKeys_.end(), action) ==
            shownActionKeys_.end()) {
        return;
    }
    actionHandler_(action);
}

void FreedesktopNotifier::notificationClosed(uint id, uint /*reason*/) {
    if (id != 0 && id == shownID_) {
        shownID_ = 0;
        shownActionKeys_.clear();
    }
}

}  // namespace deskling::platform::notifications

namespace deskling::platform {
namespace {

class SilentNotifier final : public Notifier {
public:
    void show(Notification) override {}
    void withdraw() override {}
    void setActionHandler(ActionHandler) override {}
};

}  // namespace

std::unique_ptr<Notifier> makeDesktopNotifier() {
    // Qt's session bus waits 25 s for a bus that never answers: use only one that does (the
    // answer is the one the keyring already asked for).
    std::string whyNot;
    if (!sessionBusAnswers(whyNot)) return std::make_unique<SilentNotifier>();
    const QString id = QString::fromUtf8(desklingApplicationId.data(),
                                         static_cast<qsizetype>(desklingApplicationId.size()));
    return std::make_unique<notifications::FreedesktopNotifier>(
        QDBusConnection::sessionBus(),
        notifications::FreedesktopNotifier::Identity{QStringLiteral("Deskling Host"), id, id});
}

}  // namespace deskling::platform
