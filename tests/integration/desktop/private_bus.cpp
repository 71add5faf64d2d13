#include "private_bus.h"

#include <QFile>

namespace deskling::testing {

PrivateBus::PrivateBus(const QString& connectionName) : name_(connectionName) {
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!folder_.isValid() || !file.open(QIODevice::WriteOnly)) return;
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(folder_.path())
            .toUtf8());
    file.close();
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1")});
    while (daemon_.waitForReadyRead(10'000)) {
        if (daemon_.canReadLine()) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
            break;
        }
    }
    if (!address_.isEmpty() && !QDBusConnection::connectToBus(address_, name_).isConnected()) {
        address_.clear();
    }
}

PrivateBus::~PrivateBus() {
    QDBusConnection::disconnectFromBus(name_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
}

QDBusConnection PrivateBus::connectAgain(const QString& connectionName) const {
    return QDBusConnection::connectToBus(address_, connectionName);
}

}  // namespace deskling::testing
