#pragma once

#include "platform/network.h"
#include "platform/qt/qt_tls_settings.h"

#include <memory>

namespace deskling::platform {

class AcceptingServer;

// A QTcpServer on every address, on the port asked for or one the system chooses. Accepted
// descriptors are handed out as unstarted QtConnections; the service is advertised once the
// server listens.
class QtListener final : public Listener, public std::enable_shared_from_this<QtListener> {
public:
    QtListener(std::shared_ptr<const QtTlsSettings> tls,
               std::shared_ptr<ServiceAdvertiser> advertiser, std::uint16_t port = 0);
    ~QtListener() override;

    void setService(std::optional<ServiceDescription> service) override;
    void setServiceRegistrationUpdateHandler(ServiceRegistrationHandler handler) override;
    void setStateUpdateHandler(StateHandler handler) override;
    void setNewConnectionHandler(NewConnectionHandler handler) override;
    void start(MainQueue& queue) override;
    void cancel() override;
    std::optional<std::uint16_t> port() const override;
    std::optional<NetworkError> moveToPort(std::uint16_t port) override;

private:
    // A server listening on `port`, or why there is none.
    std::unique_ptr<AcceptingServer> listen(std::uint16_t port, std::optional<NetworkError>& error);
    void advertise();
    void report(ListenerState state, std::optional<NetworkError> error = std::nullopt);
    void accept(qintptr descriptor);

    std::shared_ptr<const QtTlsSettings> tls_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::optional<ServiceDescription> service_;
    ServiceRegistrationHandler registrationHandler_;
    StateHandler stateHandler_;
    NewConnectionHandler newConnectionHandler_;
    MainQueue* queue_ = nullptr;
    std::unique_ptr<AcceptingServer> server_;
    std::unique_ptr<ServiceRegistration> registration_;
    std::uint16_t requestedPort_;
    std::optional<std::uint16_t> port_;
    bool started_ = false;
    bool cancelled_ = false;
};

}  // namespace deskling::platform
