#include "fake_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "transport/secure_connection.h"

namespace deskling::testing {

FakeHost::FakeHost(const std::string& code, HostScript script,
                   std::shared_ptr<platform::ServiceAdvertiser> advertiser,
                   std::optional<platform::ServiceDescription> service)
    : script_(std::move(script)),
      network_(std::move(advertiser)),
      listener_(network_.makeListener(SecureConnection::parameters(code))) {
    listener_->setService(std::move(service));
}

FakeHost::~FakeHost() {
    for (auto& peer : peers_) peer->close("test over");
    listener_->cancel();
}

bool FakeHost::start() {
    listener_->setStateUpdateHandler([this](platform::ListenerState state, const auto&) {
        if (state == platform::ListenerState::ready) ready_ = true;
    });
    listener_->setServiceRegistrationUpdateHandler(
        [this](platform::ServiceRegistrationChange change, const platform::ServiceEndpoint& end) {
            if (change == platform::ServiceRegistrationChange::add) registeredName = end.name;
        });
    listener_->setNewConnectionHandler(
        [this](std::shared_ptr<platform::Connection> connection) { connected(connection); });
    listener_->start(queue_);
    return runUntil([this] { return ready_; }, 10);
}

std::uint16_t FakeHost::port() const { return listener_->port().value_or(0); }

void FakeHost::connected(std::shared_ptr<platform::Connection> connection) {
    auto peer = std::make_shared<PeerConnection>(std::move(connection), queue_);
    PeerConnection* raw = peer.get();
    peer->onReady = [this, raw] {
        for (const auto& packet : script_.greeting) raw->send(packet.kind, packet.payload);
    };
    peer->onPacket = [this, raw](PacketKind kind, Bytes payload) {
        packet(*raw, kind, std::move(payload));
    };
    peer->onClose = [this](const std::string& reason) { closes.push_back(reason); };
    peers_.push_back(peer);
    peer->start();
}

void FakeHost::packet(PeerConnection& peer, PacketKind kind, Bytes payload) {
    received.push_back({kind, std::move(payload)});
    if (kind == PacketKind::frameAcknowledgement && !script_.laterFrames.empty()) {
        peer.send(PacketKind::frame, script_.laterFrames.front());
        script_.laterFrames.pop_front();
    }
    if (script_.closeWhen && script_.closeWhen(received)) peer.close("the host is done");
}

Packet helloPacket(const DesktopHello& hello) { return {PacketKind::hello, *hello.encode()}; }

Packet statusPacket(const HostControlStatus& status) {
    return {PacketKind::status, *status.encode()};
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace deskling::testing
