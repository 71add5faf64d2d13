#pragma once

#include <QObject>
#include <QTimer>

#include <string>

#include "platform/notifier.h"

namespace deskling {

class MacHost;

namespace ui {

// Tells the user through the desktop's notifications when a device takes control of this
// computer (with a button that stops sharing), when it lets go and why (the host's status),
// and, for a launch at login that should have started sharing, when that start failed.
// Made a child of the host, so it goes with it; `notifier` must outlive it. Main thread only.
class ControlNotices final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* stopSharingAction = "stop-sharing";
    // How long a new connection's notification waits for the device to say its name.
    static constexpr int nameWaitMilliseconds = 2000;

    ControlNotices(MacHost& host, platform::Notifier& notifier, bool launchedAtLogin);
    ~ControlNotices() override;

private:
    void connectionChanged();
    void announceConnection(const std::string& name);
    // On the loop's turn after a change: the host's status is then the final one.
    void review();

    MacHost& host_;
    platform::Notifier& notifier_;
    QTimer nameWait_;
    QTimer settle_;
    bool connected_ = false;
    bool announced_ = false;
    bool disconnectionToTell_ = false;
    std::string deviceName_;
    // Set for a launch at login that starts sharing by itself, until that start's outcome.
    bool watchingLoginStart_ = false;
    bool showsConnection_ = false;
};

}  // namespace ui
}  // namespace deskling
