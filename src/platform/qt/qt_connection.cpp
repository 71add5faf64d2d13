#include "platform/qt/qt_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

#include "platform/translatable.h"

namespace deskling::platform {
namespace {

// Plain-text bytes the socket may hold before TCP pushes back on the peer: bounds what a
// flooding peer costs while the main thread is busy.
constexpr qint64 readBufferLimit = 256 * 1024;

// A device that vanishes (Wi-Fi off, out of range) must not hold its session for the minutes
// TCP would otherwise retransmit or stay idle: probes after 10 s of silence, and unacknowledged
// data or probes give up after 20 s.
constexpr int keepAliveIdleSeconds = 10;
constexpr int keepAliveIntervalSeconds = 5;
constexpr int keepAliveProbes = 2;
constexpr unsigned userTimeoutMs = 20'000;

NetworkError cancelledError() {
    return NetworkError(QT_TRANSLATE_NOOP("Deskling", "The connection was cancelled."));
}

void boundSilence(int descriptor) {
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &keepAliveIdleSeconds,
                 sizeof keepAliveIdleSeconds);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &keepAliveIntervalSeconds,
                 sizeof keepAliveIntervalSeconds);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &keepAliveProbes, sizeof keepAliveProbes);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// The address as people write it: IPv4 peers of the dual-stack listener in their IPv4 form,
// without an interface scope.
std::string addressText(QHostAddress address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) address = QHostAddress(ipv4);
    address.setScopeId({});
    return address.isNull() ? std::string() : address.toString().toStdString();
}

std::string peerAddressOf(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage),
                      &length) != 0) {
        return {};
    }
    return addressText(QHostAddress(reinterpret_cast<const sockaddr*>(&storage)));
}

// Sockets still closing, owned by nobody else: one that the event loop never gets back to
// before the program exits stays reachable, as something the process still holds.
std::unordered_set<QSslSocket*>& closingSockets() {
    static auto* sockets = new std::unordered_set<QSslSocket*>;
    return *sockets;
}

// Sends close_notify, flushes what is still buffered and closes; a peer that does not take the
// bytes within the limit is cut off. The socket owns itself from here on.
void closeGracefully(std::unique_ptr<QSslSocket> owned) {
    QSslSocket* socket = owned.release();
    socket->disconnect();
    closingSockets().insert(socket);
    QObject::connect(socket, &QObject::destroyed, [socket] { closingSockets().erase(socket); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(QtConnection::gracefulCloseLimitMs, socket, [socket] {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
    // Into the kernel now: the program may be about to exit and take the event loop with it.
    socket->flush();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

}  // namespace

QtConnection::QtConnection(std::shared_ptr<const QtTlsSettings> tls) : tls_(std::move(tls)) {}

std::shared_ptr<QtConnection> QtConnection::accepted(qintptr descriptor,
                                                     std::shared_ptr<const QtTlsSettings> tls) {
    std::shared_ptr<QtConnection> connection(new QtConnection(std::move(tls)));
    connection->descriptor_ = descriptor;
    connection->serverSide_ = true;
    connection->remoteAddress_ = peerAddressOf(descriptor);
    return connection;
}

std::shared_ptr<QtConnection> QtConnection::outgoing(QString host, quint16 port,
                                                     std::shared_ptr<const QtTlsSettings> tls) {
    std::shared_ptr<QtConnection> connection(new QtConnection(std::move(tls)));
    connection->host_ = std::move(host);
    connection->port_ = port;
    return connection;
}

QtConnection::~QtConnection() { closeSocket(); }

void QtConnection::setStateUpdateHandler(StateHandler handler) {
    stateHandler_ = std::move(handler);
}

void QtConnection::makeSocket() {
    socket_ = std::make_unique<QSslSocket>();
    QSslSocket* socket = socket_.get();
    socket->setSslConfiguration(tls_->configuration);
    socket->setReadBufferSize(readBufferLimit);

    // The slots only record what happened and post; user code never runs inside a socket signal.
    QObject::connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, socket,
                     [this](QSslPreSharedKeyAuthenticator* authenticator) {
                         if (serverSide_) {  // accept only a configured identity
                             for (const auto& psk : tls_->preSharedKeys) {
                                 if (authenticator->identity() == psk.identity) {
                                     authenticator->setPreSharedKey(psk.key);
                                     return;
                                 }
                             }
                             // An empty key makes the handshake fail.
                             return;
                         }
                         const auto& psk = tls_->preSharedKeys.front();
                         authenticator->setIdentity(psk.identity);
                         authenticator->setPreSharedKey(psk.key);
                     });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [this] {
        if (state_ != ConnectionState::preparing) return;
        state_ = ConnectionState::ready;
        report(ConnectionState::ready);
        schedulePump();
    });
    QObject::connect(socket, &QSslSocket::connected, socket, [this] {
        if (tls_->tcpNoDelay) socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        remoteAddress_ = addressText(socket_->peerAddress());
    });
    // Qt offers no way to set OpenSSL's no-renegotiation option, so the answer OpenSSL gives a
    // client that asks is taken as the end of the session.
    QObject::connect(socket, &QSslSocket::alertSent, socket,
                     [this](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
                         if (type == QSsl::AlertType::NoRenegotiation) refuseRenegotiation();
                     });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError) { socketFailed(); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [this] {
        if (state_ == ConnectionState::ready) {
            endOfStream_ = true;
            schedulePump();
        } else {
            socketFailed();
        }
    });
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this] { schedulePump(); });
    QObject::connect(socket, &QSslSocket::bytesWritten, socket,
                     [this](qint64 count) { bytesWritten(count); });
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket,
                     [this](qint64 count) { encryptedBytesWritten(count); });
}

void QtConnection::start(MainQueue& queue) {
    if (started_ || cancelled_) return;
    started_ = true;
    queue_ = &queue;
    state_ = ConnectionState::preparing;
    report(ConnectionState::preparing);
    makeSocket();
    if (descriptor_ >= 0) {
        const qintptr descriptor = descriptor_;
        descriptor_ = -1;
        boundSilence(static_cast<int>(descriptor));
        if (!socket_->setSocketDescriptor(descriptor)) {
            ::close(static_cast<int>(descriptor));
            socketFailed();
            return;
        }
        if (tls_->tcpNoDelay) socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->startServerEncryption();
    } else {
        socket_->connectToHostEncrypted(host_, port_);
    }
}

void QtConnection::refuseRenegotiation() {
    if (cancelled_ || state_ != ConnectionState::ready || fatal_) return;
    fatal_ = true;
    const NetworkError error(QT_TRANSLATE_NOOP(
        "Deskling", "The other device asked to renegotiate TLS, which is refused."));
    if (!endOfStream_ && !readError_) readError_ = error;
    failSends(error);
    schedulePump();
    // Not from inside the socket's own signal, and only once the alert is on its way.
    QSslSocket* socket = socket_.get();
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            socket->flush();
            socket->abort();
        },
        Qt::QueuedConnection);
}

void QtConnection::socketFailed() {
    if (cancelled_) return;
    fatal_ = true;
    const NetworkError error(socket_ ? socket_->errorString().toStdString()
                                     : QT_TRANSLATE_NOOP("Deskling", "The connection failed."));
    if (state_ == ConnectionState::ready) {
        // Once open, trouble reaches the owner through its reads and writes.
        if (socket_ && socket_->error() == QAbstractSocket::RemoteHostClosedError) {
            endOfStream_ = true;
        } else if (!endOfStream_ && !readError_) {
            readError_ = error;
        }
        failSends(error);
        schedulePump();
        return;
    }
    if (state_ == ConnectionState::failed) return;
    state_ = ConnectionState::failed;
    report(ConnectionState::failed, error);
}

void QtConnection::report(ConnectionState state, std::optional<NetworkError> error) {
    if (!queue_) return;
    queue_->post([weak = weak_from_this(), state, error = std::move(error)] {
        auto self = weak.lock();
        if (!self || !self->stateHandler_) return;
        if (self->cancelled_ && state != ConnectionState::cancelled) return;
        auto handler = self->stateHandler_;
        handler(state, error);
    });
}

void QtConnection::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    state_ = ConnectionState::cancelled;
    closeSocket();
    if (!queue_) {
        // Never started: there is no queue to report on, so nothing is reported at all.
        receives_.clear();
        sends_.clear();
        return;
    }
    report(ConnectionState::cancelled);
    failSends(cancelledError());
    schedulePump();
}

void QtConnection::closeSocket() {
    if (socket_) {
        // Only an open session ends with close_notify; a handshake or a failed session is cut.
        const bool open = socket_->isEncrypted() &&
                          socket_->state() == QAbstractSocket::ConnectedState && !fatal_ &&
                          !endOfStream_;
        if (open) {
            closeGracefully(std::move(socket_));
            return;
        }
        socket_->disconnect();
        // An alert already made (such as the refusal of a renegotiation) still goes out.
        socket_->flush();
        socket_->abort();
        socket_.reset();
    }
    if (descriptor_ >= 0) {
        ::close(static_cast<int>(descriptor_));
        descriptor_ = -1;
    }
}

void QtConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                           ReceiveCompletion completion) {
    maximumLength = std::max<std::size_t>(maximumLength, 1);
    receives_.push_back(
        {std::min(minimumIncompleteLength, maximumLength), maximumLength, std::move(completion)});
    schedulePump();
}

void QtConnection::schedulePump() {
    if (pumpPosted_ || !queue_ || receives_.empty()) return;
    pumpPosted_ = true;
    queue_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->pumpPosted_ = false;
            self->pump();
        }
    });
}

// Answers the oldest read if it can be answered now; one completion per turn of the queue.
void QtConnection::pump() {
    if (receives_.empty()) return;
    const qint64 available =
        (socket_ && state_ == ConnectionState::ready) ? socket_->bytesAvailable() : 0;
    const bool ended = cancelled_ || endOfStream_ || readError_.has_value();
    PendingReceive& next = receives_.front();
    if (!ended && available < static_cast<qint64>(next.minimum)) {
        return;  // readyRead or an ending will call again
    }
    PendingReceive request = std::move(next);
    receives_.pop_front();

    std::vector<std::uint8_t> content;
    if (available > 0) {
        content.resize(static_cast<std::size_t>(
            std::min<qint64>(available, static_cast<qint64>(request.maximum))));
        const qint64 got = socket_->read(reinterpret_cast<char*>(content.data()),
                                         static_cast<qint64>(content.size()));
        content.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
    }
    const bool drained = !socket_ || socket_->bytesAvailable() == 0;
    const bool isComplete = endOfStream_ && drained;
    std::optional<NetworkError> error;
    if (cancelled_) {
        error = cancelledError();
    } else if (readError_ && drained) {
        error = readError_;
    }
    request.completion(std::move(content), isComplete, error);
    schedulePump();
}

void QtConnection::send(std::vector<std::uint8_t> content, SendCompletion completion) {
    MessagePieces message;
    message.pieces.emplace_back(content.data(), content.size());
    sendPieces(std::move(message), std::move(completion));
}

void QtConnection::sendPieces(MessagePieces message, SendCompletion completion) {
    if (cancelled_ || !socket_ || readError_) {
        const NetworkError error =
            cancelled_ ? cancelledError()
            : readError_
                ? *readError_
                : NetworkError(QT_TRANSLATE_NOOP("Deskling", "The connection is not open."));
        if (queue_) {
            queue_->post([completion = std::move(completion), error] {
                if (completion) completion(error);
            });
        }
        return;
    }
    const std::size_t size = message.size();
    bytesQueued_ += static_cast<qint64>(size);
    sends_.push_back({bytesQueued_, -1, std::move(completion)});
    if (size == 0) {
        bytesWritten(0);
        return;
    }
    // The socket copies what it is given, so the pieces need not outlive this call.
    for (const auto& piece : message.pieces) {
        if (piece.empty()) continue;
        socket_->write(reinterpret_cast<const char*>(piece.data()),
                       static_cast<qint64>(piece.size()));
    }
    // Encrypted and handed to the kernel now, not on a later turn of the loop: a frame that
    // shows a pointer move is on its way as soon as it is made.
    socket_->flush();
}

void QtConnection::bytesWritten(qint64 count) {
    bytesWritten_ += count;
    // Everything encrypted so far, this message included, is written or still buffered.
    const qint64 encryptedEnd =
        encryptedBytesWritten_ + (socket_ ? socket_->encryptedBytesToWrite() : 0);
    for (auto& send : sends_) {
        if (send.end > bytesWritten_) break;
        if (send.encryptedEnd < 0) send.encryptedEnd = encryptedEnd;
    }
    completeSends();
}

void QtConnection::encryptedBytesWritten(qint64 count) {
    encryptedBytesWritten_ += count;
    completeSends();
}

void QtConnection::completeSends() {
    while (!sends_.empty() && sends_.front().encryptedEnd >= 0 &&
           sends_.front().encryptedEnd <= encryptedBytesWritten_) {
        auto completion = std::move(sends_.front().completion);
        sends_.pop_front();
        if (completion && queue_) {
            queue_->post([completion = std::move(completion)] { completion(std::nullopt); });
        }
    }
}

void QtConnection::failSends(const NetworkError& error) {
    while (!sends_.empty()) {
        auto completion = std::move(sends_.front().completion);
        sends_.pop_front();
        if (completion && queue_) {
            queue_->post([completion = std::move(completion), error] { completion(error); });
        }
    }
}

}  // namespace deskling::platform
