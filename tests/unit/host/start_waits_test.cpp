// A start waits twice: for the displays, then for the keyring (an unlock prompt, or a Secret
// Service that comes up after the host at login). A stop during either wait wins.

#include "host_fixture.h"

namespace deskling::testing {
namespace {

const std::string waitingText = "Waiting for the keyring\u2026";

class StartWaitsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        keyring.holdAccesses = true;
        PairingStore::save(keyring, std::string("ABCD-EFGH-JKMN"), MacHost::pairingCodeAccount);
        keyring.calls.clear();
    }

    // Starts and lets the displays answer: the start then waits for the keyring.
    void startUntilTheKeyringWaits() {
        host->start(true);
        queue.runUntilIdle();
        ASSERT_TRUE(keyring.accessHeld());
        keyring.reportWaiting();
        queue.runUntilIdle();
    }
};

TEST_F(StartWaitsTest, TheKeyringIsWaitedForWithoutABlockedLoopAndItsCodeIsUsed) {
    startUntilTheKeyringWaits();
    EXPECT_EQ(host->status(), waitingText);
    EXPECT_TRUE(host->isStarting());
    EXPECT_TRUE(keyring.calls.empty()) << "no keyring call on the main thread meanwhile";
    EXPECT_TRUE(network.listeners.empty());

    keyring.finishAccess();
    queue.runUntilIdle();
    EXPECT_FALSE(host->isStarting());
    EXPECT_EQ(host->pairingCode(), "ABCD-EFGH-JKMN");
    ASSERT_EQ(network.listeners.size(), 1u);
    network.last().report(platform::ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
}

TEST_F(StartWaitsTest, AStopWhileTheKeyringIsAwaitedEndsOffWhateverTheKeyringSays) {
    struct Case {
        std::string name;
        std::function<void(InMemoryKeyring&)> arrange;
    };
    const Case cases[] = {
        {"the code arrives", [](InMemoryKeyring&) {}},
        {"the keyring fails",
         [](InMemoryKeyring& k) {
             k.failWith(InMemoryKeyring::Operation::copyMatching, platform::keyringServiceFailure,
                        "The Secret Service that keeps it did not answer within 10 seconds.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring.clearFailures();
        c.arrange(keyring);
        startUntilTheKeyringWaits();
        host->stop();
        EXPECT_EQ(host->status(), "Sharing is off.");

        keyring.finishAccess();
        queue.runUntilIdle();
        EXPECT_EQ(host->status(), "Sharing is off.");
        EXPECT_FALSE(host->isStarting());
        EXPECT_FALSE(host->isSharing());
        EXPECT_TRUE(host->pairingCode().empty());
        EXPECT_TRUE(network.listeners.empty());
    }
}

TEST_F(StartWaitsTest, AWaitingNoteOfAStoppedStartIsNotShown) {
    host->start(true);
    queue.runUntilIdle();
    host->stop();
    keyring.reportWaiting();
    queue.runUntilIdle();
    EXPECT_EQ(host->status(), "Sharing is off.");
}

TEST_F(StartWaitsTest, AStopWhileTheDisplaysAreAwaitedEndsOffEvenWhenTheyFail) {
    displays.content = platform::CaptureError{"The X server is gone."};
    host->start(true);
    host->stop();
    queue.runUntilIdle();  // the late failure
    EXPECT_EQ(host->status(), "Sharing is off.");
    EXPECT_FALSE(host->isStarting());
    EXPECT_FALSE(keyring.accessHeld());
}

// A desktop that asks in its own dialog: the host says what is coming before the listing
// starts, then goes on as usual; a refusal replaces it with the reason.
TEST_F(StartWaitsTest, ADialogAheadIsExplainedBeforeTheDisplaysAreAsked) {
    const std::string notice = "Your desktop will now ask whether Deskling Host can share this "
                               "screen.";
    displays.notice = notice;
    keyring.holdAccesses = false;
    host->start(true);
    EXPECT_EQ(host->status(), notice);
    EXPECT_EQ(displays.contentRequests, 1);
    queue.runUntilIdle();
    ASSERT_EQ(network.listeners.size(), 1u);
    network.last().report(platform::ListenerState::ready);
    EXPECT_TRUE(host->isSharing());
    EXPECT_NE(host->status(), notice);

    host->stop();
    queue.runUntilIdle();
    displays.content = platform::CaptureError{"Screen sharing was refused in the dialog."};
    host->start(true);
    EXPECT_EQ(host->status(), notice);
    queue.runUntilIdle();
    EXPECT_FALSE(host->isStarting());
    EXPECT_FALSE(host->isSharing());
    EXPECT_EQ(host->status(),
              "Couldn\u2019t access your screen: Screen sharing was refused in the dialog.");
}

TEST_F(StartWaitsTest, AKeyringThatGivesUpEndsTheStartAndKeepsTheSavedCode) {
    keyring.failWith(InMemoryKeyring::Operation::copyMatching, platform::keyringServiceFailure,
                     "The Secret Service that keeps it did not answer within 10 seconds.");
    startUntilTheKeyringWaits();
    keyring.finishAccess();
    queue.runUntilIdle();
    EXPECT_EQ(host->status(),
              "Couldn\u2019t access your screen: Couldn\u2019t access saved pairing: The Secret "
              "Service that keeps it did not answer within 10 seconds.");
    EXPECT_FALSE(host->isStarting());
    EXPECT_TRUE(host->pairingCode().empty());
    for (const auto& call : keyring.calls) {
        EXPECT_EQ(call.operation, InMemoryKeyring::Operation::copyMatching)
            << "nothing written over the code it could not read";
    }
    keyring.clearFailures();
    EXPECT_EQ(storedCode(), "ABCD-EFGH-JKMN");
}

}  // namespace
}  // namespace deskling::testing
