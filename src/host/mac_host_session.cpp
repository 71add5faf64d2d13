// One connected device: accepting it, the hello exchange, the frame pump with one frame
// in flight, the health tick, the control status and the end of the session.

#include "capture/screen_capture.h"
#include "host/host_texts.h"
#include "host/mac_host.h"
#include "host/shown_text.h"
#include "transport/peer_connection.h"

#include <utility>

namespace deskling {

void MacHost::accept(std::shared_ptr<platform::Connection> connection,
                     const platform::Display& display) {
    setReceivedInputCount(0);
    auto peer = std::make_shared<PeerConnection>(std::move(connection), services_.mainQueue);
    peer_ = peer;
    const std::weak_ptr<PeerConnection> weakPeer = peer;
    peer->onReady = [weak = weakHost(), weakPeer, display] {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isCurrentPeer(peer)) host->peerReady(peer, display);
    };
    peer->onPacket = [weak = weakHost(), weakPeer](PacketKind kind, Bytes payload) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isCurrentPeer(peer)) host->peerPacket(peer, kind, payload);
    };
    peer->onClose = [weak = weakHost(), weakPeer](const std::string& reason) {
        MacHost* host = weak.get();
        auto peer = weakPeer.lock();
        if (host && host->isCurrentPeer(peer)) host->peerClosed(reason);
    };
    peer->start();
}

void MacHost::peerReady(const std::shared_ptr<PeerConnection>& peer,
                        const platform::Display& display) {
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
    capture->onFrame = [weak = weakHost(), weakPeer](std::vector<std::uint8_t> jpeg) {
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
            setReceivedInputCount(receivedInputCount_ + 1);
            handle(*input);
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

void MacHost::captureFrame(std::vector<std::uint8_t> jpeg) {
    // One frame in flight: what comes meanwhile is dropped, not queued.
    if (frameSentAt_) return;
    frameSentAt_ = services_.mainQueue.now();
    peer_->send(PacketKind::frame, jpeg);
}

void MacHost::healthTick() {
    sendControlStatus();
    if (frameSentAt_ && services_.mainQueue.now() - *frameSentAt_ > unacknowledgedFrameLimit) {
        if (auto peer = peer_) peer->close(std::string(HostText::stoppedRespondingReason));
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
    if (auto payload = status.encode()) peer_->send(PacketKind::status, *payload);
}

void MacHost::stopCapture() {
    std::shared_ptr<ScreenCapture> capture = std::move(capture_);
    capture_.reset();
    if (capture) {
        capture->onFrame = {};
        capture->onError = {};
    }
    frameSentAt_.reset();
    if (capture) stopDetached(std::move(capture));
}

void MacHost::stopDetached(std::shared_ptr<ScreenCapture> capture) {
    captureStopper_.stop(std::move(capture));
}

}  // namespace deskling
