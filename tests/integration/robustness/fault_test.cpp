// The built deskling-host when what it stands on fails: the X server dies under a stream, no
// keyring answers on the bus, the defaults file is damaged or cannot be written.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "fault_fixture.h"
#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

using FaultTest = FaultFixture;

TEST_F(FaultTest, TheXServerDyingMidStreamEndsTheSessionWithItsReasonAndTheHostRunsOn) {
    PrivateXServer x(85);
    ASSERT_FALSE(x.display().empty());
    RunningHost host(user, {{"DISPLAY", x.display()}, {"XAUTHORITY", std::nullopt}});
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    auto device = startDevice(host, {"--seconds", "60"});
    ASSERT_TRUE(device->waitFor(
        [](const nlohmann::json& e) { return e.value("event", "") == "frame"; }, 20))
        << device->standardError();

    const std::size_t from = host.stateCount();
    x.stop(SIGKILL);
    const auto stopped = host.process.waitFor(
        [](const nlohmann::json& state) {
            return startsWith(state.value("status", ""), "Screen capture stopped: ") &&
                   !state.value("connected", true);
        },
        30, from);
    ASSERT_TRUE(stopped) << host.lastState();
    const std::string status = host.process.objects().at(*stopped).value("status", "");
    std::cout << "host status: " << status << "\n";
    EXPECT_NE(device->wait(20), 0) << "the device's session was ended by the host";
    EXPECT_FALSE(host.process.outputEnded()) << host.process.standardError();

    // A new X server on the same display.
    ASSERT_TRUE(x.start());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto again = startDevice(host, {"--frames", "1"});
    const int exit = again->wait(40);
    std::cout << "device after the new X server: exit " << exit << "\n"
              << again->standardError() << "host: " << host.lastState() << "\n";
    EXPECT_EQ(exit, 0);
    expectCleanStop(host);
}

TEST_F(FaultTest, AKeyringThatCannotGiveThePairingIsShownAndTheHostEndsCleanly) {
    PrivateBus bus(user, true);
    ASSERT_TRUE(bus.ready());
    RunningHost host(user, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    const auto failed = host.process.waitFor(
        [](const nlohmann::json& state) {
            return startsWith(state.value("status", ""),
                              "Couldn\u2019t access your screen: Couldn\u2019t access saved "
                              "pairing: ");
        },
        30);
    ASSERT_TRUE(failed) << host.lastState() << host.process.standardError();
    std::cout << "host status: " << host.process.objects().at(*failed)["status"] << "\n";
    // Headless, a first start that cannot share ends the program with the reason, unharmed.
    EXPECT_EQ(host.process.wait(20), 1);
    EXPECT_NE(host.process.standardError().find("could not start sharing: Couldn\u2019t access "
                                                "your screen: Couldn\u2019t access saved pairing"),
              std::string::npos)
        << host.process.standardError();
    EXPECT_FALSE(host.lastState().value("sharing", true));
}

TEST_F(FaultTest, WithNoSecretServiceOnTheBusThePairingIsKeptInTheFileKeyring) {
    PrivateBus bus(user, false);
    ASSERT_TRUE(bus.ready());
    std::string code;
    {
        RunningHost host(user, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        ASSERT_TRUE(host.waitUntilShared()) << host.lastState() << host.process.standardError();
        code = host.code;
        std::cout << "keyring: " << host.lastState()["keyring"] << "\n";
        expectCleanStop(host);
    }
    EXPECT_TRUE(std::filesystem::exists(user.root() / "data/deskling-host/keyring.json"));
    RunningHost again(user, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(again.waitUntilShared()) << again.process.standardError();
    EXPECT_EQ(again.code, code) << "the pairing survives a restart";
    expectCleanStop(again);
}

// A session bus that takes connections and never says a word, as a hung bus daemon does.
class SilentBus {
public:
    explicit SilentBus(const std::filesystem::path& socket) : path_(socket) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        listening_ = listener_ >= 0 &&
                     ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 16) == 0;
    }
    ~SilentBus() { ::close(listener_); }
    [[nodiscard]] bool listening() const { return listening_; }
    [[nodiscard]] std::string address() const { return "unix:path=" + path_.string(); }

private:
    std::filesystem::path path_;
    int listener_ = -1;
    bool listening_ = false;  // the kernel completes connections; nobody ever reads them
};

TEST_F(FaultTest, ASessionBusThatNeverAnswersCostsSecondsNotTheStart) {
    SilentBus bus(user.root() / "silent-bus");
    ASSERT_TRUE(bus.listening());
    const auto started = std::chrono::steady_clock::now();
    RunningHost host(user, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(host.waitUntilShared(30)) << host.lastState() << host.process.standardError();
    const auto waited = std::chrono::steady_clock::now() - started;
    std::cout << "shared after " << std::chrono::duration<double>(waited).count() << " s\n";
    const std::string keyring = host.lastState().value("keyring", "");
    EXPECT_NE(keyring.find("the session bus did not answer"), std::string::npos) << keyring;
    expectCleanStop(host);
}

TEST_F(FaultTest, ADamagedDefaultsFileIsKeptAsideAndTheHostStartsFromDefaults) {
    const auto folder = user.root() / "config/deskling-host";
    std::filesystem::create_directories(folder);
    const std::string damaged = "{\"sharingEnabled\": tru";
    std::ofstream(folder / "user-defaults.json") << damaged;

    RunningHost host(user);
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    expectCleanStop(host);
    std::vector<std::filesystem::path> keptAside;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
            keptAside.push_back(entry.path());
        }
    }
    ASSERT_EQ(keptAside.size(), 1u);
    EXPECT_EQ(readFile(keptAside.front()), damaged) << "never overwritten";
}

TEST_F(FaultTest, ASettingsFolderThatCannotBeWrittenIsRefusedAtStartWithItsReason) {
    // A file where the settings folder should be: nothing can be saved, as root too.
    std::ofstream(user.root() / "config/deskling-host") << "not a folder";
    RunningHost host(user);
    EXPECT_NE(host.process.wait(20), 0);
    EXPECT_NE(host.process.standardError().find("cannot save its settings in"), std::string::npos)
        << host.process.standardError();
    EXPECT_EQ(readFile(user.root() / "config/deskling-host"), "not a folder");
}

}  // namespace
}  // namespace deskling::robustness
