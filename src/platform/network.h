#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/main_queue.h"
#include "platform/service_advertiser.h"

namespace deskling::platform {

// A failure of the network stack; what() is the text shown to the user after a fixed prefix.
// A port that cannot be listened on says why, so the user can be told what to choose instead.
class NetworkError : public std::runtime_error {
public:
    enum class Reason { other, portInUse, portNotAllowed };

    using std::runtime_error::runtime_error;
    NetworkError(const std::string& what, Reason reason)
        : std::runtime_error(what), reason_(reason) {}

    [[nodiscard]] Reason reason() const { return reason_; }

private:
    Reason reason_ = Reason::other;
};

// What every connection of a listener (or a client connection) is made with.
struct NetworkParameters {
    struct PreSharedKey {
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> identity;
    };

    // TLS protocol versions as on the wire (0x0303 is TLS 1.2, 0x0304 TLS 1.3).
    std::uint16_t minimumTlsVersion = 0x0303;
    std::uint16_t maximumTlsVersion = 0x0304;
    bool tlsResumptionEnabled = true;
    bool tlsTicketsEnabled = true;
    // IANA cipher-suite numbers, in order of preference.
    std::vector<std::uint16_t> cipherSuites;
    std::vector<PreSharedKey> preSharedKeys;
    bool tcpNoDelay = false;
};

enum class ConnectionState { setup, preparing, waiting, ready, failed, cancelled };

// One message as pieces of memory written one after the other; each piece stays readable as
// long as `owner` lives, so a large message whose parts are kept elsewhere needs no joining.
struct MessagePieces {
    std::vector<std::span<const std::uint8_t>> pieces;
    std::shared_ptr<const void> owner;

    [[nodiscard]] std::size_t size() const {
        std::size_t total = 0;
        for (const auto& piece : pieces) total += piece.size();
        return total;
    }
};

// One TCP+TLS connection. Nothing happens until start(); every handler and completion then runs
// on the queue given to start(), never inside the call that caused it. A handler removed before
// cancel() is not called for the resulting state, and nothing but `cancelled` is reported after
// cancel().
class Connection {
public:
    // `error` is set only with ConnectionState::failed.
    using StateHandler =
        std::function<void(ConnectionState, const std::optional<NetworkError>& error)>;
    // Bytes received in order (possibly none), whether the peer ended the stream after them, and
    // the error that ended reading, if any.
    using ReceiveCompletion = std::function<void(std::vector<std::uint8_t> content, bool isComplete,
                                                 const std::optional<NetworkError>& error)>;
    // Called once the bytes are handed to the operating system, or with the error that stopped
    // them.
    using SendCompletion = std::function<void(const std::optional<NetworkError>& error)>;

    virtual ~Connection() = default;

    // An empty handler removes the current one.
    virtual void setStateUpdateHandler(StateHandler handler) = 0;
    virtual void start(MainQueue& queue) = 0;
    // Ends the connection (also one never started, which then never reports anything, and
    // never sees a TLS byte). An open connection is closed gracefully: what was sent is
    // flushed and the end announced to the peer, within a short bound. Once started, pending
    // completions are called with an error and the state handler, if still installed, sees
    // `cancelled`.
    virtual void cancel() = 0;
    // Asks for the next minimumIncompleteLength..maximumLength bytes (fewer only at the end of
    // the stream or on an error).
    virtual void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                         ReceiveCompletion completion) = 0;
    // Writes `content` as one complete message after everything sent before.
    virtual void send(std::vector<std::uint8_t> content, SendCompletion completion) = 0;
    // The same for a message in pieces. Unless the connection can write pieces as they are,
    // they are joined and sent as above.
    virtual void sendPieces(MessagePieces message, SendCompletion completion) {
        std::vector<std::uint8_t> content;
        content.reserve(message.size());
        for (const auto& piece : message.pieces) content.insert(content.end(), piece.begin(), piece.end());
        send(std::move(content), std::move(completion));
    }
    // The other end's IP address as text (an IPv4-mapped IPv6 address in its IPv4 form), or
    // empty when unknown; known before start() for an accepted connection.
    [[nodiscard]] virtual std::string remoteAddress() const { return {}; }
};

enum class ListenerState { setup, waiting, ready, failed, cancelled };

enum class ServiceRegistrationChange { add, remove };

// Accepts connections on one port (the one it was made with, or one the system chooses) on every
// IPv4 and IPv6 address, and advertises them as a service once listening. Handlers run on the
// queue given to start(); a port that cannot be bound is reported as `failed`.
class Listener {
public:
    using StateHandler =
        std::function<void(ListenerState, const std::optional<NetworkError>& error)>;
    using ServiceRegistrationHandler =
        std::function<void(ServiceRegistrationChange, const ServiceEndpoint& endpoint)>;
    // The connection is not started; the handler starts it or cancels it.
    using NewConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

    virtual ~Listener() = default;

    // Set before start(); absent means not advertised.
    virtual void setService(std::optional<ServiceDescription> service) = 0;
    // An empty handler removes the current one. Without a new-connection handler, incoming
    // connections are cancelled.
    virtual void setServiceRegistrationUpdateHandler(ServiceRegistrationHandler handler) = 0;
    virtual void setStateUpdateHandler(StateHandler handler) = 0;
    virtual void setNewConnectionHandler(NewConnectionHandler handler) = 0;
    virtual void start(MainQueue& queue) = 0;
    // Stops listening and withdraws the advertisement; connections already handed out stay.
    virtual void cancel() = 0;
    // The bound port, once listening.
    [[nodiscard]] virtual std::optional<std::uint16_t> port() const = 0;
    // Listens on `port` (0: one the system chooses) instead, once listening: the new port is
    // bound before the old one is closed, the advertisement follows it, and connections handed
    // out stay. On an error nothing changes and the error is returned.
    [[nodiscard]] virtual std::optional<NetworkError> moveToPort(std::uint16_t port) = 0;
};

// Makes listeners and client connections.
class Network {
public:
    virtual ~Network() = default;

    // A listener for `port` (0: one the system chooses when it starts). Throws NetworkError
    // when the parameters cannot be honoured by this system.
    [[nodiscard]] virtual std::shared_ptr<Listener> makeListener(
        const NetworkParameters& parameters, std::uint16_t port) = 0;
    [[nodiscard]] std::shared_ptr<Listener> makeListener(const NetworkParameters& parameters) {
        return makeListener(parameters, 0);
    }
    // A client connection to host:port (an address or a name); throws NetworkError like
    // makeListener.
    [[nodiscard]] virtual std::shared_ptr<Connection> makeConnection(
        const std::string& host, std::uint16_t port, const NetworkParameters& parameters) = 0;
};

}  // namespace deskling::platform
