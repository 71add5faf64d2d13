// Which keyring store the pairing is read from and saved to, and the bounded wait for a Secret
// Service that holds it but comes up after the program (as at login).

#include "platform/secret/system_keyring.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "in_memory_keyring.h"
#include "manual_queue.h"
#include "pairing/pairing_store.h"

namespace deskling {
namespace {

using platform::secret::StoreKind;
using platform::secret::StoreMarker;
using platform::secret::SystemKeyring;
using testing::InMemoryKeyring;

// Runs in place; its clock moves only when the keyring sleeps.
class VirtualExecutor final : public platform::secret::KeyringExecutor {
public:
    double clock = 0;
    std::function<void(double)> onSleep;  // sees the time after each sleep
    void run(std::function<void()> task) override { task(); }
    double now() override { return clock; }
    bool sleep(double seconds) override {
        clock += seconds;
        if (onSleep) onSleep(clock);
        return true;
    }
    void stop() override {}
};

// A connection to the test's Secret Service, which outlives every connection.
class Forwarding final : public platform::Keyring {
public:
    explicit Forwarding(InMemoryKeyring& target) : target_(target) {}
    std::string description() const override { return "Secret Service (default collection)"; }
    platform::KeyringLookup copyMatching(const std::string& s, const std::string& a) override {
        return target_.copyMatching(s, a);
    }
    platform::KeyringResult add(const std::string& s, const std::string& a,
                                const std::vector<std::uint8_t>& d) override {
        return target_.add(s, a, d);
    }
    platform::KeyringResult update(const std::string& s, const std::string& a,
                                   const std::vector<std::uint8_t>& d) override {
        return target_.update(s, a, d);
    }
    platform::KeyringResult remove(const std::string& s, const std::string& a) override {
        return target_.remove(s, a);
    }

private:
    InMemoryKeyring& target_;
};

// What a start does with the keyring: the saved code, else a new one saved.
std::string readOrCreate(platform::Keyring& keyring) {
    if (auto code = PairingStore::read<std::string>(keyring, "host-code")) return *code;
    PairingStore::save(keyring, std::string("NEWC-ODEN-EWCO"), "host-code");
    return "NEWC-ODEN-EWCO";
}

class KeyringChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/deskling-keyring-choice-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::unique_ptr<SystemKeyring> make() {
        auto fileStore = std::make_unique<Forwarding>(file);
        SystemKeyring::Parts parts{
            [this](std::string& whyNot) -> std::unique_ptr<platform::Keyring> {
                ++connectAttempts;
                if (secretServiceAnswers) return std::make_unique<Forwarding>(secretService);
                whyNot = "org.freedesktop.secrets was not provided by any .service files";
                return nullptr;
            },
            std::move(fileStore), StoreMarker(folder / "keyring-store"), executor};
        return std::make_unique<SystemKeyring>(std::move(parts));
    }

    std::string markerText() const {
        std::ifstream in(folder / "keyring-store");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void remember(StoreKind kind) {
        ASSERT_FALSE(StoreMarker(folder / "keyring-store").write(kind));
    }
    void saveCode(InMemoryKeyring& store, const std::string& code) {
        PairingStore::save(store, code, "host-code");
        store.calls.clear();
    }

    // One start's access; what its work read, and whether it was told to wait.
    struct Access {
        std::string code;
        std::optional<std::string> failure;
        bool waited = false;
        bool done = false;
    };
    Access access(SystemKeyring& keyring) {
        Access result;
        keyring.access(
            queue, [&] { result.waited = true; },
            [&](platform::Keyring& k) {
                try {
                    result.code = readOrCreate(k);
                } catch (const PairingStore::StoreError& error) {
                    result.failure = error.errorDescription();
                }
            },
            [&] {
                EXPECT_FALSE(result.done);
                result.done = true;
            });
        queue.runUntilIdle();
        EXPECT_TRUE(result.done);
        return result;
    }

    std::filesystem::path folder;
    testing::ManualQueue queue;
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    InMemoryKeyring secretService;
    InMemoryKeyring file;
    bool secretServiceAnswers = true;
    int connectAttempts = 0;
};

TEST_F(KeyringChoiceTest, ALateSecretServiceThatHoldsTheCodeIsWaitedForAndItsCodeKept) {
    remember(StoreKind::secretService);
    saveCode(secretService, "KEPT-CODE-KEPT");
    secretServiceAnswers = false;
    auto keyring = make();
    EXPECT_NE(keyring->description().find("waiting"), std::string::npos)
        << keyring->description();

    executor->onSleep = [&](double now) {
        if (now >= 3) secretServiceAnswers = true;
    };
    const Access first = access(*keyring);
    EXPECT_TRUE(first.waited);
    EXPECT_EQ(first.code, "KEPT-CODE-KEPT");
    EXPECT_GE(executor->clock, 3);
    EXPECT_LT(executor->clock, 4) << "taken as soon as it answers";
    EXPECT_TRUE(file.calls.empty()) << "the file never stands in for it";
    EXPECT_EQ(keyring->description(), "Secret Service (default collection)");
}

TEST_F(KeyringChoiceTest, ASecretServiceThatNeverComesFailsTheAccessAfterTheBoundAndWritesNothing) {
    remember(StoreKind::secretService);
    secretServiceAnswers = false;
    auto keyring = make();
    const Access first = access(*keyring);
    EXPECT_TRUE(first.waited);
    ASSERT_TRUE(first.failure);
    EXPECT_EQ(first.failure->rfind("Couldn\u2019t access saved pairing: The Secret Service that "
                                   "keeps it did not answer within 10 seconds (",
                                   0),
              0u)
        << *first.failure;
    EXPECT_GE(executor->clock, 10);
    EXPECT_LT(executor->clock, 11);
    EXPECT_GT(connectAttempts, 10) << "asked again while waiting";
    EXPECT_TRUE(file.calls.empty());
    EXPECT_TRUE(secretService.calls.empty());
    EXPECT_EQ(markerText(), "secret-service\n");
    EXPECT_NE(keyring->description().find("did not answer within 10 seconds"), std::string::npos);

    // The next start waits again, and takes it once it is back.
    secretServiceAnswers = true;
    saveCode(secretService, "KEPT-CODE-KEPT");
    EXPECT_EQ(access(*keyring).code, "KEPT-CODE-KEPT");
}

TEST_F(KeyringChoiceTest, CallsMadeOnTheSpotNeverWaitNorFallBackToTheFile) {
    // A reset must not report success for a code it could not reach.
    remember(StoreKind::secretService);
    secretServiceAnswers = false;
    auto keyring = make();
    const auto removed = keyring->remove(PairingStore::service(), "host-code");
    EXPECT_EQ(removed.status, platform::keyringServiceFailure);
    EXPECT_NE(removed.message.find("does not answer"), std::string::npos) << removed.message;
    EXPECT_EQ(executor->clock, 0);
    EXPECT_TRUE(file.calls.empty());
}

TEST_F(KeyringChoiceTest, TheStoreIsTheRememberedOneElseTheSecretServiceWhenItAnswersElseTheFile) {
    struct Case {
        std::string name;
        std::optional<StoreKind> remembered;
        bool answers;
        std::string savedIn;  // "secret service" or "file"
        std::string marker;
    };
    const Case cases[] = {
        {"first run with a Secret Service", std::nullopt, true, "secret service",
         "secret-service\n"},
        {"first run without one", std::nullopt, false, "file", "file\n"},
        {"the file holds it, a Secret Service came since", StoreKind::file, true, "file", "file\n"},
        {"the Secret Service holds it and answers", StoreKind::secretService, true,
         "secret service", "secret-service\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "keyring-store");
        if (c.remembered) remember(*c.remembered);
        secretService = InMemoryKeyring();
        file = InMemoryKeyring();
        secretServiceAnswers = c.answers;
        executor->clock = 0;
        auto keyring = make();

        const Access first = access(*keyring);
        EXPECT_FALSE(first.waited);
        EXPECT_EQ(first.code, "NEWC-ODEN-EWCO");
        InMemoryKeyring& used = c.savedIn == "file" ? file : secretService;
        InMemoryKeyring& other = c.savedIn == "file" ? secretService : file;
        EXPECT_EQ(used.items.size(), 1u);
        EXPECT_TRUE(other.calls.empty());
        EXPECT_EQ(markerText(), c.marker) << "the store's name only, never the code";
        EXPECT_EQ(access(*keyring).code, "NEWC-ODEN-EWCO") << "read back from the same store";
    }
}

}  // namespace
}  // namespace deskling
