// The built deskling-host under a device that acknowledges every frame but never reads them:
// what the host holds for it stays bounded, and the session ends with a reason.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "raw_peers.h"
#include "running_host.h"
#include "tls_peer.h"

namespace deskling::robustness {
namespace {

constexpr std::string_view stoppedRespondingReason =
    "The iPhone stopped responding. Connect again to resume.";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// An X bitmap of random bits: tiled over the root window it makes frames that JPEG cannot shrink
// much, so a backlog grows fast.
std::filesystem::path writeNoiseBitmap(const std::filesystem::path& folder) {
    constexpr int side = 256;
    std::mt19937 random(7);
    std::ofstream out(folder / "noise.xbm");
    out << "#define noise_width " << side << "\n#define noise_height " << side
        << "\nstatic unsigned char noise_bits[] = {\n";
    // Short lines: the reader takes a line at a time into a small buffer.
    for (int i = 0; i < side * side / 8; ++i) {
        out << (i ? (i % 12 ? ", " : ",\n") : "") << "0x" << std::hex << (random() & 0xFF)
            << std::dec;
    }
    out << "};\n";
    return folder / "noise.xbm";
}

TEST(SessionBoundsTest, ADeviceThatAcknowledgesWithoutReadingHoldsBoundedMemoryAndIsEnded) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test starts the X server";
    std::signal(SIGPIPE, SIG_IGN);
    ThrowawayUser user;
    RunningHost host(user);
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    const auto bitmap = writeNoiseBitmap(std::filesystem::temp_directory_path());

    // One ordinary session first, so the capture path's own memory is in the baseline.
    {
        auto device = startDevice(host, {"--frames", "1"});
        ASSERT_EQ(device->wait(30), 0) << device->standardError();
    }
    const std::size_t from = host.stateCount();
    TlsPeer::Options options;
    options.receiveBuffer = 4096;  // full after a few kilobytes
    TlsPeer peer(host.port, host.code, options);
    ASSERT_TRUE(peer.ready()) << peer.failure();
    ASSERT_TRUE(host.waitFor("connected", true, 20, from));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t baseline = residentBytes(host.process.pid());

    std::atomic<bool> running{true};
    std::thread acknowledger([&] {
        while (running && peer.write(packet(4, ""))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread painter([&] {
        for (int i = 0; running; ++i) {
            ChildProcess({"/usr/bin/xsetroot", "-bitmap", bitmap.string(), "-fg",
                          i % 2 ? "#ff8000" : "#0040ff", "-bg", i % 2 ? "#002010" : "#f0f0a0"})
                .wait(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    std::size_t peak = baseline;
    std::optional<std::size_t> ended;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!ended && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, residentBytes(host.process.pid()));
        ended = host.waitForStatus(
            std::string(stoppedRespondingReason) + " Ready for another connection.", 0, from);
    }
    running = false;
    acknowledger.join();
    painter.join();
    ChildProcess({"/usr/bin/xsetroot", "-def"}).wait(10);
    std::filesystem::remove(bitmap);

    const std::size_t grown = peak - baseline;
    std::cout << "host RSS " << baseline / 1024 << " KiB, peak +" << grown / 1024
              << " KiB while the device did not read\n";
    EXPECT_TRUE(ended) << host.lastState();
    if (!underAddressSanitizer) {
        // About one frame queued beside what TLS and the socket hold, not a growing backlog.
        EXPECT_LT(grown, std::size_t{6} << 20);
    }

    auto next = startDevice(host, {"--frames", "1"});
    EXPECT_EQ(next->wait(30), 0) << next->standardError();
    host.process.signal(SIGTERM);
    EXPECT_EQ(host.process.wait(15), 0);
}

}  // namespace
}  // namespace deskling::robustness
