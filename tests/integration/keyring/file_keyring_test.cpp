// The fallback store, with no Secret Service reachable (the test's bus address leads nowhere).
#include "platform/secret/file_keyring.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

#include "pairing/pairing_store.h"
#include "platform/xdg/atomic_file.h"

namespace deskling {
namespace {

namespace fs = std::filesystem;
using platform::secret::FileKeyring;

class FileKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/deskling-keyring-XXXXXX";
        root = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        file = root / "deskling-host" / "keyring.json";
    }
    void TearDown() override {
        platform::xdg::beforeAtomicRenameHook() = nullptr;
        fs::remove_all(root);
    }

    static std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path root;
    fs::path file;
};

TEST_F(FileKeyringTest, WithoutASecretServiceTheSystemKeyringIsThePrivateFile) {
    auto keyring = platform::makeSystemKeyring();
    EXPECT_NE(keyring->description().find("private file " + file.string()), std::string::npos)
        << keyring->description();
    EXPECT_NE(keyring->description().find("no Secret Service: "), std::string::npos);

    PairingStore::save(*keyring, std::string("7KQ2MX4PHN9T"), "host-code");
    EXPECT_EQ(PairingStore::read<std::string>(*keyring, "host-code"), "7KQ2MX4PHN9T");
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FileKeyringTest, ABusWithoutASecretServiceProviderAlsoLeadsToThePrivateFile) {
    // A private session bus that can start nothing: no service files at all.
    fs::path config = root / "bus.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>";
    FILE* started = popen(("dbus-daemon --config-file=" + config.string() +
                           " --fork --nopidfile --print-address=1 --print-pid=1")
                              .c_str(),
                          "r");
    ASSERT_NE(started, nullptr);
    char address[512] = {}, pid[32] = {};
    bool read = fgets(address, sizeof address, started) != nullptr &&
                fgets(pid, sizeof pid, started) != nullptr;
    pclose(started);
    ASSERT_TRUE(read) << "dbus-daemon did not start";
    std::string busAddress(address);
    busAddress.erase(busAddress.find_last_not_of('\n') + 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

    auto keyring = platform::makeSystemKeyring();
    kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    EXPECT_NE(keyring->description().find("private file " + file.string()), std::string::npos)
        << keyring->description();
    EXPECT_NE(keyring->description().find("org.freedesktop.secrets"), std::string::npos)
        << keyring->description();
}

TEST_F(FileKeyringTest, SaveReadOverwriteDeleteInAUserOnlyFile) {
    // A folder that already exists with looser permissions is tightened.
    fs::create_directories(file.parent_path());
    chmod(file.parent_path().c_str(), 0755);
    FileKeyring keyring(file, "");

    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), std::nullopt);
    PairingStore::save(keyring, std::string("FIRSTCODE123"), "host-code");
    PairingStore::save(keyring, std::string("other"), "other-account");
    PairingStore::save(keyring, std::string("SECONDCODE45"), "host-code");
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), "SECONDCODE45");
    FileKeyring another(file, "");
    EXPECT_EQ(PairingStore::read<std::string>(another, "other-account"), "other");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(file.parent_path()), 0700u);

    PairingStore::remove(keyring, "host-code");
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), std::nullopt);
    EXPECT_NO_THROW(PairingStore::remove(keyring, "host-code"));
    EXPECT_EQ(keyring.add("s", "a", {1}).status, platform::keyringSuccess);
    EXPECT_EQ(keyring.add("s", "a", {2}).status, platform::keyringDuplicateItem);
    EXPECT_EQ(keyring.update("s", "missing", {2}).status, platform::keyringItemNotFound);
}

TEST_F(FileKeyringTest, ACrashBetweenWriteAndRenameKeepsTheOldValue) {
    FileKeyring keyring(file, "");
    PairingStore::save(keyring, std::string("OLDCODE12345"), "host-code");

    EXPECT_EXIT(
        {
            platform::xdg::beforeAtomicRenameHook() = [] { _exit(7); };
            PairingStore::save(keyring, std::string("NEWCODE67890"), "host-code");
        },
        ::testing::ExitedWithCode(7), "");

    // The half-done write left only its temporary file behind.
    EXPECT_TRUE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), "OLDCODE12345");
    PairingStore::save(keyring, std::string("NEWCODE67890"), "host-code");
    FileKeyring another(file, "");
    EXPECT_EQ(PairingStore::read<std::string>(another, "host-code"), "NEWCODE67890");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(mode(file), 0600u);
}

TEST_F(FileKeyringTest, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const std::vector<std::string> damaged = {
        "{\"items\": [",
        R"({"items": [{"service": "s", "account": "a", "data": "not base64!"}]})",
        R"({"items": [{"service": 1, "account": "a", "data": ""}]})",
        R"({"no items": true})",
        // Nested deep enough to overflow the stack of anything that walks it recursively.
        R"({"items": [{"service": )" + std::string(500'000, '[') + std::string(500'000, ']') +
            R"(, "account": "a", "data": ""}]})",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text.substr(0, 60));
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        FileKeyring keyring(file, "");

        EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), std::nullopt);
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with("keyring.json.damaged-"))
                copies.push_back(entry.path());
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readRaw(copies[0]), text);
        PairingStore::save(keyring, std::string("CODE"), "host-code");
        EXPECT_EQ(PairingStore::read<std::string>(keyring, "host-code"), "CODE");
    }
}

TEST_F(FileKeyringTest, AWriteThatWouldOutgrowTheFileIsRefusedAndLosesNothing) {
    FileKeyring keyring(file, "");
    PairingStore::save(keyring, std::string("CODE"), "host-code");
    std::string before = readRaw(file);

    auto result =
        keyring.add("s", "big", std::vector<std::uint8_t>(FileKeyring::maximumFileSize, 'x'));
    EXPECT_EQ(result.status, platform::keyringInvalidInput);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(readRaw(file), before);
}

TEST_F(FileKeyringTest, AnUnwritableFolderFailsWithTheSystemsMessage) {
    // A file where the folder should be cannot be worked around, even by root.
    fs::create_directories(root / "blocked");
    std::ofstream(root / "blocked" / "deskling-host") << "in the way";
    FileKeyring keyring(root / "blocked" / "deskling-host" / "keyring.json", "");
    try {
        PairingStore::save(keyring, std::string("CODE"), "host-code");
        ADD_FAILURE() << "no error";
    } catch (const PairingStore::StoreError& error) {
        EXPECT_EQ(error.status(), platform::keyringIoFailure);
        EXPECT_TRUE(std::string(error.what()).starts_with("Couldn’t access saved pairing: "))
            << error.what();
        EXPECT_NE(std::string(error.what()).find("Not a directory"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace deskling
