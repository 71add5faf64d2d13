#pragma once

#include "platform/network.h"

#include <memory>

namespace deskling::platform {

// Listeners and connections on Qt Network's OpenSSL backend. Use on the thread that runs the
// Qt event loop (the main thread); `advertiser` may be null (no advertisement).
class QtNetwork final : public Network {
public:
    explicit QtNetwork(std::shared_ptr<ServiceAdvertiser> advertiser = nullptr);

    using Network::makeListener;
    std::shared_ptr<Listener> makeListener(const NetworkParameters& parameters,
                                           std::uint16_t port) override;
    std::shared_ptr<Connection> makeConnection(const std::string& host, std::uint16_t port,
                                               const NetworkParameters& parameters) override;

private:
    std::shared_ptr<ServiceAdvertiser> advertiser_;
};

}  // namespace deskling::platform
