// The built deskling-host at a login where the Secret Service that holds the pairing comes up
// after the host: it waits for it, within a bound, and never makes a new code meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fault_fixture.h"
#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

const std::string waitingStatus = "Waiting for the keyring\u2026";

class LateKeyringTest : public FaultFixture {
protected:
    // A first run saves the code in the Secret Service, which then goes away.
    void SetUp() override {
        FaultFixture::SetUp();
        keyring_ = std::make_unique<PrivateKeyring>(user);
        ASSERT_TRUE(keyring_->ready());
        bus_ = {{"DBUS_SESSION_BUS_ADDRESS", keyring_->address()}};
        RunningHost first(user, bus_);
        ASSERT_TRUE(first.waitUntilShared()) << first.process.standardError();
        ASSERT_NE(first.lastState()["keyring"].dump().find("Secret Service"), std::string::npos)
            << first.lastState();
        code_ = first.code;
        expectCleanStop(first);
        keyring_->stop();
    }

    // Every code the host ever showed was the saved one.
    void expectOnlyTheSavedCode(const RunningHost& host) {
        for (const auto& state : host.process.objects()) {
            EXPECT_TRUE(state["code"].is_null() || state["code"] == code_)
                << "never a new code while the keyring is away: " << state;
        }
        EXPECT_FALSE(std::filesystem::exists(user.root() / "data/deskling-host/keyring.json"))
            << "the file never stands in for the Secret Service";
    }

    std::unique_ptr<PrivateKeyring> keyring_;
    std::map<std::string, std::optional<std::string>> bus_;
    std::string code_;
};

TEST_F(LateKeyringTest, AKeyringThatComesUpSecondsLaterIsWaitedForAndTheCodeKept) {
    RunningHost host(user, bus_);
    ASSERT_TRUE(host.waitForStatus(waitingStatus, 20)) << host.lastState()
                                                       << host.process.standardError();
    EXPECT_TRUE(host.lastState().value("starting", false)) << host.lastState();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(keyring_->start());

    ASSERT_TRUE(host.waitUntilShared(30)) << host.lastState() << host.process.standardError();
    EXPECT_EQ(host.code, code_) << "paired devices keep working";
    expectOnlyTheSavedCode(host);
    // The device that paired before still gets in.
    auto device = startDevice(host, {"--frames", "1"});
    EXPECT_EQ(device->wait(40), 0) << device->standardError();
    expectCleanStop(host);
}

TEST_F(LateKeyringTest, AKeyringThatNeverComesEndsTheStartWithItsReasonAndThePairingSurvives) {
    {
        const auto started = std::chrono::steady_clock::now();
        RunningHost host(user, bus_);
        ASSERT_TRUE(host.waitForStatus(waitingStatus, 20)) << host.lastState();
        const auto failed = host.process.waitFor(
            [](const nlohmann::json& state) {
                return state.value("status", "").rfind(
                           "Couldn\u2019t access your screen: Couldn\u2019t access saved "
                           "pairing: The Secret Service that keeps it did not answer within 10 "
                           "seconds (",
                           0) == 0;
            },
            40);
        ASSERT_TRUE(failed) << host.lastState() << host.process.standardError();
        std::cout << "host status after "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                         .count()
                  << " s: " << host.process.objects().at(*failed)["status"] << "\n";
        EXPECT_EQ(host.process.wait(20), 1) << "headless, a first start that cannot share ends";
        expectOnlyTheSavedCode(host);
    }
    ASSERT_TRUE(keyring_->start());
    RunningHost again(user, bus_);
    ASSERT_TRUE(again.waitUntilShared()) << again.lastState() << again.process.standardError();
    EXPECT_EQ(again.code, code_);
    expectCleanStop(again);
}

}  // namespace
}  // namespace deskling::robustness
