#include "platform/firewall/system_firewall_probe.h"

#include "platform/firewall/firewalld_state.h"
#include "platform/firewall/ufw_state.h"

#include <QDBusConnection>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace deskling::platform::firewall {
namespace {

std::atomic<unsigned> connectionCounter{0};

std::optional<FirewallFinding> probeNow(const ProbeSettings& settings, std::uint16_t port) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(SystemFirewallProbe::timeLimitSeconds * 1000));
    const QString name = QStringLiteral("deskling-firewall-%1").arg(connectionCounter.fetch_add(1));
    FirewalldAnswer answer;
    {
        const QDBusConnection bus =
            settings.busAddress.empty()
                ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                : QDBusConnection::connectToBus(QString::fromStdString(settings.busAddress), name);
        answer = askFirewalld(bus, port, deadline);
    }
    QDBusConnection::disconnectFromBus(name);
    // firewalld's rules are the ones in force when it runs, whatever ufw's files say.
    if (answer.running) return answer.finding;
    return ufwFinding(settings.root);
}

}  // namespace

struct SystemFirewallProbe::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    MainQueue* queue = nullptr;  // null once the probe is gone
    int running = 0;
};

SystemFirewallProbe::SystemFirewallProbe(MainQueue& queue, ProbeSettings settings)
    : shared_(std::make_shared<Shared>()), settings_(std::move(settings)) {
    shared_->queue = &queue;
}

SystemFirewallProbe::~SystemFirewallProbe() {
    std::unique_lock lock(shared_->mutex);
    shared_->queue = nullptr;
    shared_->idle.wait_for(
        lock, std::chrono::milliseconds(static_cast<int>(timeLimitSeconds * 1000) + 500),
        [this] { return shared_->running == 0; });
}

void SystemFirewallProbe::check(std::uint16_t port, Handler handler) {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->running;
    }
    std::thread([shared = shared_, settings = settings_, port, handler = std::move(handler)] {
        auto finding = probeNow(settings, port);
        std::lock_guard lock(shared->mutex);
        if (shared->queue) {
            shared->queue->post([handler, finding = std::move(finding)] { handler(finding); });
        }
        --shared->running;
        shared->idle.notify_all();
    }).detach();
}

}  // namespace deskling::platform::firewall
