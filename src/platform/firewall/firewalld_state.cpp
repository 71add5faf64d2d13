#include "platform/firewall/firewalld_state.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace deskling::platform::firewall {
namespace {

const QString firewalldName = QStringLiteral("org.fedoraproject.FirewallD1");
const QString firewalldPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString zoneInterface = QStringLiteral("org.fedoraproject.FirewallD1.zone");

class Caller {
public:
    Caller(const QDBusConnection& bus, std::chrono::steady_clock::time_point deadline)
        : bus_(bus), deadline_(deadline) {}

    // The reply's first argument, or absent on an error or once the deadline has passed.
    std::optional<QVariant> call(const QString& service, const QString& path,
                                 const QString& interface, const QString& method,
                                 const QVariantList& arguments = {}) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Never start a service for a question, never let polkit ask the user anything.
        message.setAutoStartService(false);
        message.setInteractiveAuthorizationAllowed(false);
        const QDBusMessage reply = bus_.call(message, QDBus::Block, static_cast<int>(left.count()));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        return reply.arguments().constFirst();
    }

    std::optional<QVariant> firewalld(const QString& interface, const QString& method,
                                      const QVariantList& arguments = {}) const {
        return call(firewalldName, firewalldPath, interface, method, arguments);
    }

private:
    const QDBusConnection& bus_;
    std::chrono::steady_clock::time_point deadline_;
};

QVariantMap settingsMap(const QVariant& value) {
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

QStringList strings(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QStringList>(value);
    return value.toStringList();
}

// The (port, protocol) pairs of an a(ss) setting.
QList<QPair<QString, QString>> portList(const QVariant& value) {
    QList<QPair<QString, QString>> ports;
    if (!value.canConvert<QDBusArgument>()) return ports;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) return ports;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString port;
        QString protocol;
        argument.beginStructure();
        argument >> port >> protocol;
        argument.endStructure();
        ports.append({port, protocol});
    }
    argument.endArray();
    return ports;
}

// "8080" or "8000-8100".
bool covers(const QString& entry, std::uint16_t port) {
    const auto bounds = entry.split(u'-');
    bool ok = false;
    const int low = bounds.value(0).toInt(&ok);
    if (!ok) return false;
    int high = low;
    if (bounds.size() == 2) {
        high = bounds[1].toInt(&ok);
        if (!ok) return false;
    }
    return port >= low && port <= high;
}

bool anyCovers(const QList<QPair<QString, QString>>& ports, std::uint16_t port) {
    return std::any_of(ports.begin(), ports.end(), [port](const auto& entry) {
        return entry.second == u"tcp" && covers(entry.first, port);
    });
}

enum class Verdict { open, closed, uncertain, unknown };

Verdict zoneVerdict(const Caller& caller, const QString& zone, std::uint16_t port) {
    const auto reply = caller.firewalld(zoneInterface, QStringLiteral("getZoneSettings2"), {zone});
    if (!reply) return Verdict::unknown;
    const QVariantMap settings = settingsMap(*reply);
    if (settings.value(QStringLiteral("target")).toString() == u"ACCEPT") return Verdict::open;
    if (anyCovers(portList(settings.value(QStringLiteral("ports"))), port)) return Verdict::open;
    const QString ourService = QString::fromLatin1(firewallServiceName);
    if (strings(settings.value(QStringLiteral("services"))).contains(ourService)) {
        // The service as this system defines it, else as shipped.
        const auto service =
            caller.firewalld(firewalldName, QStringLiteral("getServiceSettings2"), {ourService});
        if (!service) {
            if (port == firewallServicePort) return Verdict::open;
        } else if (anyCovers(portList(settingsMap(*service).value(QStringLiteral("ports"))),
                             port)) {
            return Verdict::open;
        }
    }
    if (!strings(settings.value(QStringLiteral("rules_str"))).isEmpty()) return Verdict::uncertain;
    return Verdict::closed;
}

// The zones bound to an interface, else the default zone.
std::optional<QStringList> zonesInForce(const Caller& caller) {
    const auto active = caller.firewalld(zoneInterface, QStringLiteral("getActiveZones"));
    if (!active) return std::nullopt;
    QStringList zones;
    const auto argument = active->value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString zone;
        QMap<QString, QStringList> bindings;
        argument.beginMapEntry();
        argument >> zone >> bindings;
        argument.endMapEntry();
        if (!bindings.value(QStringLiteral("interfaces")).isEmpty()) zones.append(zone);
    }
    argument.endMap();
    if (!zones.isEmpty()) return zones;
    const auto fallback = caller.firewalld(firewalldName, QStringLiteral("getDefaultZone"));
    if (!fallback) return std::nullopt;
    return QStringList{fallback->toString()};
}

}  // namespace

FirewalldAnswer askFirewalld(const QDBusConnection& bus, std::uint16_t port,
                             std::chrono::steady_clock::time_point deadline) {
    FirewalldAnswer answer;
    if (!bus.isConnected()) return answer;
    const Caller caller(bus, deadline);
    const auto owned = caller.call(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {firewalldName});
    if (!owned || !owned->toBool()) return answer;
    answer.running = true;
    const auto zones = zonesInForce(caller);
    if (!zones) return answer;
    for (const QString& zone : *zones) {
        const Verdict verdict = zoneVerdict(caller, zone, port);
        if (verdict == Verdict::closed || verdict == Verdict::uncertain) {
            answer.finding = FirewallFinding{FirewallFinding::Firewall::firewalld,
                                             zone.toStdString(), verdict == Verdict::closed};
            return answer;
        }
    }
    return answer;
}

}  // namespace deskling::platform::firewall
