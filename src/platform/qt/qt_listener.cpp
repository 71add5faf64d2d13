#include "platform/qt/qt_listener.h"

#include "platform/qt/qt_connection.h"

#include <unistd.h>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <functional>

#include "platform/translatable.h"

namespace deskling::platform {
namespace {

// After a failed accept() (no descriptors or memory left) Qt stops accepting for good; try again
// this much later, so a passing shortage does not leave a listener that reports ready but is deaf.
constexpr int acceptRetryDelayMs = 1000;

}  // namespace

// Hands over raw descriptors instead of QTcpSockets, so TLS starts only when the owner says so.
class AcceptingServer final : public QTcpServer {
public:
    explicit AcceptingServer(std::function<void(qintptr)> onDescriptor)
        : onDescriptor_(std::move(onDescriptor)) {}

protected:
    void incomingConnection(qintptr descriptor) override { onDescriptor_(descriptor); }

private:
    std::function<void(qintptr)> onDescriptor_;
};

QtListener::QtListener(std::shared_ptr<const QtTlsSettings> tls,
                       std::shared_ptr<ServiceAdvertiser> advertiser, std::uint16_t port)
    : tls_(std::move(tls)), advertiser_(std::move(advertiser)), requestedPort_(port) {}

QtListener::~QtListener() {
    registration_.reset();
    server_.reset();
}

void QtListener::setService(std::optional<ServiceDescription> service) {
    service_ = std::move(service);
}

void QtListener::setServiceRegistrationUpdateHandler(ServiceRegistrationHandler handler) {
    registrationHandler_ = std::move(handler);
}

void QtListener::setStateUpdateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }

void QtListener::setNewConnectionHandler(NewConnectionHandler handler) {
    newConnectionHandler_ = std::move(handler);
}

void QtListener::start(MainQueue& queue) {
    if (started_ || cancelled_) return;
    started_ = true;
    queue_ = &queue;
    std::optional<NetworkError> error;
    server_ = listen(requestedPort_, error);
    if (!server_) {
        report(ListenerState::failed, error);
        return;
    }
    port_ = server_->serverPort();
    report(ListenerState::ready);
    advertise();
}

std::optional<NetworkError> QtListener::moveToPort(std::uint16_t port) {
    if (!server_ || cancelled_)
        return NetworkError(QT_TRANSLATE_NOOP("Deskling", "The listener is not listening."));
    if (port != 0 && port == port_) return std::nullopt;
    std::optional<NetworkError> error;
    auto server = listen(port, error);
    if (!server) return error;
    // The new port is open: only now does the old one close.
    server_->close();
    server_ = std::move(server);
    port_ = server_->serverPort();
    registration_.reset();
    advertise();
    return std::nullopt;
}

std::unique_ptr<AcceptingServer> QtListener::listen(std::uint16_t port,
                                                    std::optional<NetworkError>& error) {
    auto server =
        std::make_unique<AcceptingServer>([this](qintptr descriptor) { accept(descriptor); });
    // QHostAddress::Any is a dual-stack socket: IPv4 and IPv6 on one port.
    if (!server->listen(QHostAddress::Any, port)) {
        auto reason = NetworkError::Reason::other;
        if (server->serverError() == QAbstractSocket::AddressInUseError) {
            reason = NetworkError::Reason::portInUse;
        } else if (server->serverError() == QAbstractSocket::SocketAccessError) {
            reason = NetworkError::Reason::portNotAllowed;
        }
        error = NetworkError(server->errorString().toStdString(), reason);
        return nullptr;
    }
    AcceptingServer* raw = server.get();
    QObject::connect(raw, &QTcpServer::acceptError, raw, [raw] {
        QTimer::singleShot(acceptRetryDelayMs, raw, [raw] {
            if (raw->isListening()) raw->resumeAccepting();
        });
    });
    return server;
}

void QtListener::advertise() {
    if (!service_ || !advertiser_ || !port_) return;
    registration_ = advertiser_->advertise(
        *service_, *port_, [weak = weak_from_this()](bool added, const ServiceEndpoint& endpoint) {
            auto self = weak.lock();
            if (!self || !self->queue_) return;
            self->queue_->post([weak, added, endpoint] {
                auto self = weak.lock();
                if (!self || self->cancelled_ || !self->registrationHandler_) return;
                auto handler = self->registrationHandler_;
                handler(added ? ServiceRegistrationChange::add : ServiceRegistrationChange::remove,
                        endpoint);
            });
        });
}

void QtListener::accept(qintptr descriptor) {
    auto connection = QtConnection::accepted(descriptor, tls_);
    queue_->post([weak = weak_from_this(), connection] {
        auto self = weak.lock();
        if (!self || self->cancelled_ || !self->newConnectionHandler_) {
            connection->cancel();
            return;
        }
        auto handler = self->newConnectionHandler_;
        handler(connection);
    });
}

void QtListener::report(ListenerState state, std::optional<NetworkError> error) {
    queue_->post([weak = weak_from_this(), state, error = std::move(error)] {
        auto self = weak.lock();
        if (!self || !self->stateHandler_) return;
        if (self->cancelled_ && state != ListenerState::cancelled) return;
        auto handler = self->stateHandler_;
        handler(state, error);
    });
}

void QtListener::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    registration_.reset();
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (queue_) report(ListenerState::cancelled);
}

std::optional<std::uint16_t> QtListener::port() const { return port_; }

}  // namespace deskling::platform
