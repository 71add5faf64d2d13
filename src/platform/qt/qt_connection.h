#pragma once

#include "platform/network.h"
#include "platform/qt/qt_tls_settings.h"

#include <QString>
#include <QtGlobal>
#include <deque>
#include <memory>

class QSslSocket;

namespace deskling::platform {

// A TLS connection on a QSslSocket: either an accepted descriptor that turns into a server-mode
// socket at start() (so a connection cancelled unstarted never sees a TLS byte), or a client
// connection made at start().
class QtConnection final : public Connection, public std::enable_shared_from_this<QtConnection> {
public:
    static std::shared_ptr<QtConnection> accepted(qintptr descriptor,
                                                  std::shared_ptr<const QtTlsSettings> tls);
    static std::shared_ptr<QtConnection> outgoing(QString host, quint16 port,
                                                  std::shared_ptr<const QtTlsSettings> tls);
    ~QtConnection() override;

    void setStateUpdateHandler(StateHandler handler) override;
    void start(MainQueue& queue) override;
    void cancel() override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                 ReceiveCompletion completion) override;
    void send(std::vector<std::uint8_t> content, SendCompletion completion) override;
    void sendPieces(MessagePieces message, SendCompletion completion) override;
    std::string remoteAddress() const override { return remoteAddress_; }

    // How long a deliberate close may take to flush and announce the end before the socket is
    // aborted.
    static constexpr int gracefulCloseLimitMs = 1000;

private:
    struct PendingReceive {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
    };
    // A message is handed to the system once its plain bytes are encrypted and the encrypted
    // bytes up to its end have left the socket's own buffer, which Qt does not bound.
    struct PendingSend {
        qint64 end;                // total plain bytes encrypted once this message is in
        qint64 encryptedEnd = -1;  // total encrypted bytes written once it is out; -1 until known
        SendCompletion completion;
    };

    QtConnection(std::shared_ptr<const QtTlsSettings> tls);
    void makeSocket();
    void report(ConnectionState state, std::optional<NetworkError> error = std::nullopt);
    void socketFailed();
    void bytesWritten(qint64 count);
    void encryptedBytesWritten(qint64 count);
    void completeSends();
    void failSends(const NetworkError& error);
    void schedulePump();
    void pump();
    void refuseRenegotiation();
    void closeSocket();

    std::shared_ptr<const QtTlsSettings> tls_;
    qintptr descriptor_ = -1;  // accepted and not yet started
    bool serverSide_ = false;
    QString host_;
    quint16 port_ = 0;
    std::string remoteAddress_;

    MainQueue* queue_ = nullptr;
    std::unique_ptr<QSslSocket> socket_;
    StateHandler stateHandler_;
    ConnectionState state_ = ConnectionState::setup;
    bool started_ = false;
    bool cancelled_ = false;
    bool endOfStream_ = false;
    // A TLS or socket error ended the session: no close_notify, the socket is aborted.
    bool fatal_ = false;
    std::optional<NetworkError> readError_;
    std::deque<PendingReceive> receives_;
    bool pumpPosted_ = false;
    std::deque<PendingSend> sends_;
    qint64 bytesQueued_ = 0;
    qint64 bytesWritten_ = 0;
    qint64 encryptedBytesWritten_ = 0;
};

}  // namespace deskling::platform
