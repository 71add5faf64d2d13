#include "app/local_addresses.h"

#include <QNetworkInterface>

#include <algorithm>

namespace deskling {

std::vector<std::string> localAddresses() {
    std::vector<std::string> addresses;
    const auto add = [&addresses](const QString& text) {
        std::string address = text.toStdString();
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    };
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLoopback() || ip.isLinkLocal() || ip.isNull()) continue;
            add(ip.toString());
        }
    }
    add(QStringLiteral("127.0.0.1"));
    return addresses;
}

}  // namespace deskling
