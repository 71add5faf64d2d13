#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "platform/user_defaults.h"
#include "startup/login_item_managing.h"
#include "startup/login_item_state.h"

namespace deskling {

// The two startup preferences (launch at login, start sharing automatically), kept
// in the user defaults, and the state of the program's login item. Every assignment
// of a published field emits its change signal, also when the value is unchanged.
// Main thread only.
class HostStartupSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool startSharingAutomatically READ startSharingAutomatically NOTIFY
                   startSharingAutomaticallyChanged)
    Q_PROPERTY(deskling::login::LoginItemState loginItemState READ loginItemState NOTIFY
                   loginItemStateChanged)
    // Empty when there is no error.
    Q_PROPERTY(QString loginItemError READ loginItemErrorText NOTIFY loginItemErrorChanged)

public:
    static constexpr const char* launchAtLoginKey = "Ferrowick.launchAtLogin";
    static constexpr const char* startSharingAutomaticallyKey =
        "Ferrowick.startSharingAutomatically";
    static constexpr const char* loginItemConfiguredKey = "Ferrowick.loginItemConfigured";

    HostStartupSettings(std::shared_ptr<platform::UserDefaults> defaults,
                        std::unique_ptr<LoginItemManaging> loginItem, QObject* parent = nullptr);

    [[nodiscard]] bool launchAtLogin() const { return launchAtLogin_; }
    [[nodiscard]] bool startSharingAutomatically() const { return startSharingAutomatically_; }
    [[nodiscard]] LoginItemState loginItemState() const { return loginItemState_; }
    [[nodiscard]] const std::optional<std::string>& loginItemError() const {
        return loginItemError_;
    }
    [[nodiscard]] QString loginItemErrorText() const;

    // Re-reads the login item's status.
    Q_INVOKABLE void refresh();
    // First-run registration; once per process, when the application has launched.
    Q_INVOKABLE void configureAtLaunch();
    // The user's change of the launch-at-login toggle; on failure the value stays.
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setStartSharingAutomatically(bool enabled);
    Q_INVOKABLE void openLoginItemsSettings();

signals:
    void launchAtLoginChanged();
    void startSharingAutomaticallyChanged();
    void loginItemStateChanged();
    void loginItemErrorChanged();

private:
    void assignLaunchAtLogin(bool value);
    void assignStartSharingAutomatically(bool value);
    void assignLoginItemState(LoginItemState value);
    void assignLoginItemError(std::optional<std::string> value);

    bool launchAtLogin_ = true;
    bool startSharingAutomatically_ = true;
    LoginItemState loginItemState_ = LoginItemState::notRegistered;
    std::optional<std::string> loginItemError_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<LoginItemManaging> loginItem_;
};

}  // namespace deskling
