// Loopback TLS-PSK through the real backend and PeerConnection on both ends: frame throughput with
// one frame in flight (the device acknowledges each), and round-trip time of small packets.
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "transport/peer_connection.h"
#include "transport/secure_connection.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <stdexcept>

namespace deskling {
namespace {

constexpr const char* code = "KMQX-7R2D-H9PZ";

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// A connected host/device pair; each side forwards packets to `onHostPacket` / `onDevicePacket`.
struct Session {
    Session() {
        listener = network.makeListener(SecureConnection::parameters(code));
        bool listening = false;
        listener->setStateUpdateHandler([&](platform::ListenerState state, const auto&) {
            if (state == platform::ListenerState::ready) listening = true;
            if (state == platform::ListenerState::failed)
                throw std::runtime_error("listener failed");
        });
        listener->setNewConnectionHandler([this](std::shared_ptr<platform::Connection> connection) {
            host = std::make_shared<PeerConnection>(std::move(connection), queue);
            host->onPacket = [this](PacketKind kind, Bytes payload) {
                onHostPacket(kind, payload);
            };
            host->start();
        });
        listener->start(queue);
        spinUntil([&] { return listening; });

        device = std::make_shared<PeerConnection>(
            network.makeConnection("127.0.0.1", *listener->port(),
                                   SecureConnection::parameters(code)),
            queue);
        bool ready = false;
        device->onReady = [&] { ready = true; };
        device->onPacket = [this](PacketKind kind, Bytes payload) {
            onDevicePacket(kind, payload);
        };
        device->start();
        spinUntil([&] { return ready && host; });
        device->onReady = nullptr;
    }
    ~Session() {
        device->close("done");
        if (host) host->close("done");
        listener->cancel();
    }

    platform::QtMainQueue queue;
    platform::QtNetwork network;
    std::shared_ptr<platform::Listener> listener;
    std::shared_ptr<PeerConnection> host;
    std::shared_ptr<PeerConnection> device;
    std::function<void(PacketKind, const Bytes&)> onHostPacket = [](PacketKind, const Bytes&) {};
    std::function<void(PacketKind, const Bytes&)> onDevicePacket = [](PacketKind, const Bytes&) {};
};

void BM_FrameThroughputOneInFlight(benchmark::State& state) {
    Session session;
    const Bytes frame(static_cast<std::size_t>(state.range(0)), 0x6B);
    bool acknowledged = false;
    session.onDevicePacket = [&](PacketKind, const Bytes&) {
        session.device->send(PacketKind::frameAcknowledgement, {});
    };
    session.onHostPacket = [&](PacketKind, const Bytes&) { acknowledged = true; };
    for (auto _ : state) {
        acknowledged = false;
        session.host->send(PacketKind::frame, frame);
        spinUntil([&] { return acknowledged; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FrameThroughputOneInFlight)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Arg(1'500'000)
    ->Arg(4'194'304)
    ->UseRealTime();

void BM_FrameThroughputStreaming(benchmark::State& state) {
    Session session;
    const Bytes frame(static_cast<std::size_t>(state.range(0)), 0x6B);
    std::int64_t received = 0;
    session.onDevicePacket = [&](PacketKind, const Bytes&) { ++received; };
    std::int64_t sent = 0;
    for (auto _ : state) {
        // Keeps up to four frames queued, without acknowledgements.
        session.host->send(PacketKind::frame, frame);
        ++sent;
        spinUntil([&] { return sent - received < 4; });
    }
    spinUntil([&] { return received == sent; });
    state.SetBytesProcessed(sent * state.range(0));
}
BENCHMARK(BM_FrameThroughputStreaming)->Arg(400'000)->Arg(1'500'000)->UseRealTime();

void BM_SmallPacketRoundTrip(benchmark::State& state) {
    Session session;
    const Bytes input(64, 0x20);
    bool answered = false;
    session.onHostPacket = [&](PacketKind, const Bytes& payload) {
        session.host->send(PacketKind::status, payload);
    };
    session.onDevicePacket = [&](PacketKind, const Bytes&) { answered = true; };
    for (auto _ : state) {
        answered = false;
        session.device->send(PacketKind::input, input);
        spinUntil([&] { return answered; });
    }
}
BENCHMARK(BM_SmallPacketRoundTrip)->UseRealTime();

}  // namespace
}  // namespace deskling

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
