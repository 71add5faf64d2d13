#include "test_device.h"

#include "transport/peer_connection.h"
#include "transport/secure_connection.h"

#include <turbojpeg.h>

namespace deskling::testing {

TestDevice::TestDevice(platform::Network& network, platform::MainQueue& queue, std::uint16_t port,
                       const std::string& code) {
    auto connection = network.makeConnection("127.0.0.1", port, SecureConnection::parameters(code));
    peer_ = std::make_shared<PeerConnection>(std::move(connection), queue);
    peer_->onReady = [this] { ready_ = true; };
    peer_->onPacket = [this](PacketKind kind, Bytes payload) {
        packets_.push_back({kind, std::move(payload)});
    };
    peer_->onClose = [this](const std::string& reason) { closeReason_ = reason; };
    peer_->start();
}

TestDevice::~TestDevice() { peer_->close("done"); }

void TestDevice::send(PacketKind kind, const std::string& payload) {
    peer_->send(kind, std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

std::size_t TestDevice::count(PacketKind kind) const {
    std::size_t n = 0;
    for (const auto& packet : packets_) n += packet.kind == kind;
    return n;
}

const Packet* TestDevice::last(PacketKind kind) const {
    for (auto it = packets_.rbegin(); it != packets_.rend(); ++it) {
        if (it->kind == kind) return &*it;
    }
    return nullptr;
}

std::optional<std::pair<int, int>> jpegSize(const Bytes& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::vector<std::uint8_t> pixels;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                  &colorspace) == 0;
    if (ok) {
        pixels.resize(std::size_t(width) * height * 3);
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height,
                           TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    if (!ok) return std::nullopt;
    return std::pair{width, height};
}

}  // namespace deskling::testing
