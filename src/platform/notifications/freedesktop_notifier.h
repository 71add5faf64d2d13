#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

class QDBusPendingCallWatcher;

namespace deskling::platform::notifications {

// A Notifier over org.freedesktop.Notifications on `bus`. Every call is asynchronous with a
// deadline; a notification asked for while the previous call is unanswered waits for it (it
// needs that call's id to replace it), and only the newest one waiting is sent. A bus
// without a notification server costs one failed call per notification.
class FreedesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT

public:
    static constexpr int callTimeoutMilliseconds = 5000;
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    struct Identity {
        QString applicationName;  // app_name
        QString icon;             // app_icon, an icon name
        QString desktopEntry;     // the "desktop-entry" hint
    };

    FreedesktopNotifier(QDBusConnection bus, Identity identity);
    ~FreedesktopNotifier() override;

    void show(Notification notification) override;
    void withdraw() override;
    void setActionHandler(ActionHandler handler) override;

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    void sendWhatIsWanted();
    void notify(const Notification& notification);
    [[nodiscard]] QDBusPendingCallWatcher* call(const QString& method,
                                                const QVariantList& arguments);

    QDBusConnection bus_;
    Identity identity_;
    ActionHandler actionHandler_;
    // The server's id of the notification shown (0: none), and its actions' keys.
    uint shownID_ = 0;
    std::vector<std::string> shownActionKeys_;
    bool notifyPending_ = false;
    std::optional<Notification> wanted_;
    bool withdrawWanted_ = false;
    // Whether the server reads markup in bodies; until it says, assume it does.
    bool bodyMarkup_ = true;
};

}  // namespace deskling::platform::notifications
