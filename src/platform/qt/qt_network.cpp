#include "platform/qt/qt_network.h"

#include "platform/qt/qt_connection.h"
#include "platform/qt/qt_listener.h"

namespace deskling::platform {

QtNetwork::QtNetwork(std::shared_ptr<ServiceAdvertiser> advertiser)
    : advertiser_(std::move(advertiser)) {}

std::shared_ptr<Listener> QtNetwork::makeListener(const NetworkParameters& parameters,
                                                  std::uint16_t port) {
    auto tls = std::make_shared<const QtTlsSettings>(QtTlsSettings::from(parameters));
    return std::make_shared<QtListener>(std::move(tls), advertiser_, port);
}

std::shared_ptr<Connection> QtNetwork::makeConnection(const std::string& host, std::uint16_t port,
                                                      const NetworkParameters& parameters) {
    auto tls = std::make_shared<const QtTlsSettings>(QtTlsSettings::from(parameters));
    return QtConnection::outgoing(QString::fromStdString(host), port, std::move(tls));
}

}  // namespace deskling::platform
