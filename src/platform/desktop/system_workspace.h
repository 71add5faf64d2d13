#pragma once

#include "platform/workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace deskling::platform::desktop {

// The workspace of a freedesktop.org session:
// - addresses and folders go to xdg-open (an argument list, never a shell);
// - a file is shown through the file manager's org.freedesktop.FileManager1.ShowItems on the
//   session bus, else its folder is opened;
// - the computer's name is hostnamed's pretty host name (system bus), else PRETTY_HOSTNAME
//   of /etc/machine-info, else the host name.
// Main thread, with the Qt application object in place (bus replies arrive on its loop).
class SystemWorkspace final : public Workspace {
public:
    // How long the file manager may take to answer, its start on demand included, before
    // the folder is opened instead.
    static constexpr int showItemsTimeoutMs = 5000;
    // hostnamed answers at once or is started within a moment; a late answer is not worth
    // more wait, since /etc/machine-info holds the same name.
    static constexpr int hostnamedTimeoutMs = 250;
    // A name asked for in a burst (a status update, a hello) is looked up once.
    static constexpr std::chrono::seconds nameCacheLifetime{5};

    SystemWorkspace(QDBusConnection sessionBus, QDBusConnection systemBus,
                    std::filesystem::path machineInfoFile = "/etc/machine-info");
    ~SystemWorkspace() override;

    bool openURL(const std::string& url) override;
    void revealInFileManager(const std::string& path) override;
    [[nodiscard]] std::string runningExecutablePath() const override;
    [[nodiscard]] std::string localizedComputerName() const override;
    [[nodiscard]] bool isOperatingSystemAtLeast(int majorVersion, int minorVersion) const override;
    [[nodiscard]] std::optional<std::string> privacySettingsAddressPrefix() const override;

private:
    [[nodiscard]] std::optional<std::string> hostnamedPrettyName() const;
    [[nodiscard]] std::optional<std::string> machineInfoPrettyName() const;

    QDBusConnection sessionBus_;
    QDBusConnection systemBus_;
    std::filesystem::path machineInfoFile_;
    QObject pendingCalls_;  // parent of the file-manager calls still waiting: they end with us
    mutable std::optional<std::pair<std::chrono::steady_clock::time_point, std::string>> name_;
};

}  // namespace deskling::platform::desktop
