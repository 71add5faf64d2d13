// One connected device: accepting connections (several handshakes side by side, the first to
// finish becomes the device), the hello exchange, the frame pump with one frame in flight, the
// health tick, the control status and the end of the session.

#include "capture/screen_capture.h"
#include "host/host_texts.h"
#include "host/mac_host.h"
#include "host/shown_text.h"
#include "transport/peer_connection.h"

#include <algorithm>
#include <utility>

namespace deskling {

void MacHost::accept(std::shared_ptr<platform::Connection> connection,
                     const platform::Display& display) {
    std::string address = connection->remoteAddress();
    // Refused before any TLS byte: a device is connected, or strangers hold enough handshakes.
    if (peer_ || !admitsHandshake(address)) {
        connection->cancel();
        return;
    }
    setReceivedInputCount(0);
    auto peer = std::make_shared<PeerConnection>(std::move(connection), services_.mainQueue);
    handshakes_.push_back({peer, std::move(address)});
    const std::weak_ptr<PeerConnection> weakPeer = peer;
    peer->onReady = [weak = weakHost(), weakPeer, display] {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isHandshaking(peer)) host->peerReady(peer, display);
    };
    peer->onPacket = [weak = weakHost(), weakPeer](PacketKind kind, Bytes payload) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isCurrentPeer(peer)) host->peerPacket(peer, kind, payload);
    };
    peer->onClose = [weak = weakHost(), weakPeer](const std::string& reason) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (!host) return;
        if (host->isCurrentPeer(peer)) {
            host->peerClosed(reason);
        } else if (host->isHandshaking(peer)) {
            host->handshakeEnded(peer, reason);
        }
    };
    peer->start();
}

bool MacHost::admitsHandshake(const std::string& address) const {
    if (handshakes_.size() >= maximumHandshakes) return false;
    const auto fromAddress =
        std::count_if(handshakes_.begin(), handshakes_.end(),
                      [&](const Handshake& h) { return h.address == address; });
    return static_cast<std::size_t>(fromAddress) < maximumHandshakesPerAddress;
}

bool MacHost::isHandshaking(const std::shared_ptr<PeerConnection>& peer) const {
    return peer && std::any_of(handshakes_.begin(), handshakes_.end(),
                               [&](const Handshake& h) { return h.peer == peer; });
}

void MacHost::handshakeEnded(const std::shared_ptr<PeerConnection>& peer,
                             const std::string& reason) {
    std::erase_if(handshakes_, [&](const Handshake& h) { return h.peer == peer; });
    // A failed handshake is news only while no device is connected.
    if (!peer_) setStatus(isSharing_ ? reason + std::string(HostText::readyForAnother) : reason);
}

void MacHost::closeHandshakes() {
    // Taken out first, so their close callbacks find nothing to do.
    auto handshakes = std::move(handshakes_);
    handshakes_.clear();
    for (auto& handshake : handshakes) {
        handshake.peer->close(std::string(PeerConnection::cancelledReason));
    }
}

void MacHost::peerReady(const std::shared_ptr<PeerConnection>& peer,
                        const platform::Display& display) {
    // The first handshake to finish is the device; the others are not needed any more.
    std::erase_if(handshakes_, [&](const Handshake& h) { return h.peer == peer; });
    peer_ = peer;
    closeHandshakes();
    setIsConnected(true);
    setStatus(std::string(HostText::startingStream));

    DesktopHello hello;
    hello.version = 1;
    hello.name = computerName();
    hello.width = display.width;
    hello.height = display.height;
    hello.hostID = hostID_;
    hello.supportsKeyboard = true;
    if (auto payload = hello.encode()) peer->send(PacketKind::hello, *payload);

    refreshPermissions();
    sendControlStatus();

    auto capture = ScreenCapture::create(services_.mainQueue, services_.screenCapture);
    capture_ = capture;
    const std::weak_ptr<PeerConnection> weakPeer = peer;
    capture->onFrame = [weak = weakHost(), weakPeer](JpegFile jpeg) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isCurrentPeer(peer)) host->captureFrame(std::move(jpeg));
    };
    capture->onError = [weakPeer](const std::string& message) {
        if (auto peer = weakPeer.lock()) {
            peer->close(std::string(HostText::captureStoppedPrefix) + message);
        }
    };
    capture->start(display, [weak = weakHost(), weakPeer,
                             capture](std::optional<platform::CaptureError> error) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (error) {
            if (peer) {
                peer->close(std::string(HostText::captureStartFailedPrefix) + error->description);
            }
            return;
        }
        if (host && host->isCurrentPeer(peer)) {
            host->setStatus(std::string(HostText::desktopShared));
        } else if (host) {
            // The session ended while the stream was starting.
            host->stopDetached(capture);
        } else {
            capture->onFrame = {};
            capture->onError = {};
        }
    });
}

void MacHost::peerPacket(const std::shared_ptr<PeerConnection>& peer, PacketKind kind,
                         const Bytes& payload) {
    switch (kind) {
        case PacketKind::frameAcknowledgement:
            frameSentAt_.reset();
            sendHeldFrame();
            break;
        case PacketKind::hello: {
            // Held against the limit before any decoding.
            std::optional<DesktopHello> hello;
            if (payload.size() <= maximumHelloLength) hello = DesktopHello::decode(payload);
            if (!hello || hello->version != 1) {
                peer->close(std::string(HostText::incompatibleVersionReason));
                return;
            }
            setPeerName(shownName(hello->name, peerNameLength, HostText::defaultPeerName));
            break;
        }
        case PacketKind::input: {
            if (payload.size() > maximumInputLength) return;
            auto input = RemoteInput::decode(payload);
            if (!input) return;
            // The input first: the count's listeners (the window, the headless output) wait.
            handle(*input);
            setReceivedInputCount(receivedInputCount_ + 1);
            if (receivedInputCount_ == 1) sendControlStatus();
            break;
        }
        case PacketKind::frame:
        case PacketKind::status:
            break;
    }
}

void MacHost::peerClosed(const std::string& reason) {
    if (mouseIsDown_) {
        releaseButton();
        mouseIsDown_ = false;
    }
    peer_.reset();
    setIsConnected(false);
    stopCapture();
    setStatus(isSharing_ ? reason + std::string(HostText::readyForAnother) : reason);
}

void MacHost::captureFrame(JpegFile jpeg) {
    // One frame in flight: what comes meanwhile replaces the frame held back, never queues
    // behind it. A device that acknowledges without reading would otherwise pile frames up
    // in the connection, so more than about one frame still unsent holds this one back too.
    if (frameSentAt_ || peer_->unsentByteCount() > jpeg.size()) {
        heldFrame_ = std::move(jpeg);
        return;
    }
    heldFrame_.reset();
    frameSentAt_ = services_.mainQueue.now();
    // The file's pieces are written as they are; the frame keeps them alive until then.
    platform::MessagePieces payload;
    for (const auto& piece : jpeg.pieces()) payload.pieces.emplace_back(*piece);
    payload.owner = std::make_shared<const JpegFile>(std::move(jpeg));
    peer_->sendPieces(PacketKind::frame, std::move(payload));
}

void MacHost::sendHeldFrame() {
    if (!heldFrame_ || !peer_) return;
    auto jpeg = std::move(*heldFrame_);
    heldFrame_.reset();
    captureFrame(std::move(jpeg));
}

void MacHost::healthTick() {
    sendControlStatus();
    // A frame held back because the connection was full goes out once the device has read.
    if (!frameSentAt_) sendHeldFrame();
    const double now = services_.mainQueue.now();
    if (frameSentAt_ && now - *frameSentAt_ > unacknowledgedFrameLimit) {
        if (auto peer = peer_) peer->close(std::string(HostText::stoppedRespondingReason));
        return;
    }
    // Written but not taken by the network for as long: the device stopped reading.
    if (auto peer = peer_) {
        const auto unsentSince = peer->oldestUnsentAt();
        if (unsentSince && now - *unsentSince > unacknowledgedFrameLimit) {
            peer->close(std::string(HostText::stoppedRespondingReason));
        }
    }
}

void MacHost::sendControlStatus() {
    if (!isConnected_ || !peer_) return;
    HostControlStatus status;
    status.inputAllowed = inputPermission_;
    status.receivedInputCount = receivedInputCount_;
    status.permissionName = std::string(services_.workspace.isOperatingSystemAtLeast(27, 0)
                                            ? HostText::currentPermissionName
                                            : HostText::legacyPermissionName);
    // Only the latest status matters: one not yet sent is replaced, not queued behind.
    if (auto payload = status.encode()) peer_->sendLatest(PacketKind::status, *payload);
}

void MacHost::stopCapture() {
    std::shared_ptr<ScreenCapture> capture = std::move(capture_);
    capture_.reset();
    if (capture) {
        capture->onFrame = {};
        capture->onError = {};
    }
    frameSentAt_.reset();
    heldFrame_.reset();
    if (capture) stopDetached(std::move(capture));
}

void MacHost::stopDetached(std::shared_ptr<ScreenCapture> capture) {
    captureStopper_.stop(std::move(capture));
}

}  // namespace deskling
