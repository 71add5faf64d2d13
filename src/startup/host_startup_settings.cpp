#include "startup/host_startup_settings.h"

#include <exception>

#include "platform/qt/shown_translation.h"
#include "platform/translatable.h"

namespace deskling {

namespace {

bool isRegistered(int status) {
    auto state = login::loginItemStateFromStatus(status);
    return state == LoginItemState::enabled || state == LoginItemState::requiresApproval;
}

}  // namespace

HostStartupSettings::HostStartupSettings(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::unique_ptr<LoginItemManaging> loginItem,
                                         QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), loginItem_(std::move(loginItem)) {
    launchAtLogin_ = defaults_->boolValue(launchAtLoginKey).value_or(true);
    startSharingAutomatically_ = defaults_->boolValue(startSharingAutomaticallyKey).value_or(true);
    refresh();
}

QString HostStartupSettings::loginItemErrorText() const {
    return loginItemError_ ? platform::translatedShownText(*loginItemError_) : QString();
}

void HostStartupSettings::refresh() {
    assignLoginItemState(login::loginItemStateFromStatus(loginItem_->serviceStatus()));
}

void HostStartupSettings::configureAtLaunch() {
    // An entry left pointing at a program that is gone (moved, or a build folder removed)
    // would silently start nothing at login: it follows this program instead.
    try {
        loginItem_->repairStaleItem();
    } catch (const std::exception& error) {
        refresh();
        assignLoginItemError(
            std::string(QT_TRANSLATE_NOOP("Deskling", "Couldn’t repair the autostart entry: ")) +
            error.what());
        return;
    }
    refresh();
    // Later launches never register or unregister by themselves.
    if (defaults_->boolValue(loginItemConfiguredKey).value_or(false)) return;
    assignLoginItemError(std::nullopt);
    if (launchAtLogin_ && loginItemState_ != LoginItemState::enabled &&
        loginItemState_ != LoginItemState::requiresApproval) {
        try {
            loginItem_->registerItem();
        } catch (const std::exception& error) {
            // The flag stays unset so that the next launch tries again.
            refresh();
            assignLoginItemError(std::string(QT_TRANSLATE_NOOP(
                                     "Deskling", "Couldn’t create the autostart entry: ")) +
                                 error.what());
            return;
        }
    }
    defaults_->setValue(loginItemConfiguredKey, true);
    refresh();
}

void HostStartupSettings::setLaunchAtLogin(bool enabled) {
    assignLoginItemError(std::nullopt);
    int status = loginItem_->serviceStatus();
    try {
        if (enabled && !isRegistered(status)) {
            loginItem_->registerItem();
        } else if (!enabled && isRegistered(status)) {
            loginItem_->unregisterItem();
        }
    } catch (const std::exception& error) {
        // The toggle keeps its former value; nothing is stored.
        refresh();
        assignLoginItemError(
            std::string(QT_TRANSLATE_NOOP("Deskling", "Couldn’t change the autostart entry: ")) +
            error.what());
        return;
    }
    assignLaunchAtLogin(enabled);
    defaults_->setValue(launchAtLoginKey, enabled);
    defaults_->setValue(loginItemConfiguredKey, true);
    refresh();
}

void HostStartupSettings::setStartSharingAutomatically(bool enabled) {
    assignStartSharingAutomatically(enabled);
    defaults_->setValue(startSharingAutomaticallyKey, enabled);
}

void HostStartupSettings::openLoginItemsSettings() { loginItem_->openSettings(); }

void HostStartupSettings::assignLaunchAtLogin(bool value) {
    launchAtLogin_ = value;
    emit launchAtLoginChanged();
}

void HostStartupSettings::assignStartSharingAutomatically(bool value) {
    startSharingAutomatically_ = value;
    emit startSharingAutomaticallyChanged();
}

void HostStartupSettings::assignLoginItemState(LoginItemState value) {
    loginItemState_ = value;
    emit loginItemStateChanged();
}

void HostStartupSettings::assignLoginItemError(std::optional<std::string> value) {
    loginItemError_ = std::move(value);
    emit loginItemErrorChanged();
}

}  // namespace deskling
