#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace deskling::testing {

// A dbus-daemon of the test's own, with no services to start on demand, and this
// process's connection to it.
class PrivateBus {
public:
    // `connectionName` names this process's connection (unique per bus).
    explicit PrivateBus(const QString& connectionName);
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool running() const { return !address_.isEmpty(); }
    [[nodiscard]] const QString& address() const { return address_; }
    [[nodiscard]] QDBusConnection connection() const { return QDBusConnection(name_); }
    // Another connection of this process to the same bus, as a separate client would have.
    [[nodiscard]] QDBusConnection connectAgain(const QString& connectionName) const;

private:
    QString name_;
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

}  // namespace deskling::testing
