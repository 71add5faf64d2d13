// The built deskling-host with its settings and the file keyring on a small, full tmpfs: a save
// that fails says why, and nothing already stored is lost or replaced.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>

#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

// Every file under `folder` with its contents.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "filler") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().string()] = {std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
    }
    return files;
}

class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = std::make_unique<SmallFilesystem>(user_.root() / "disk", 256 * 1024);
        if (!disk_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk_->problem();
        bus_ = std::make_unique<PrivateBus>(user_, false);
        ASSERT_TRUE(bus_->ready());
        environment_ = {{"XDG_CONFIG_HOME", (user_.root() / "disk/config").string()},
                        {"XDG_DATA_HOME", (user_.root() / "disk/data").string()},
                        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
    }

    void TearDown() override {
        bus_.reset();
        disk_.reset();  // unmounted before the user's folders go
    }

    std::unique_ptr<RunningHost> startHost() {
        return std::make_unique<RunningHost>(user_, environment_);
    }

    ThrowawayUser user_;
    std::unique_ptr<SmallFilesystem> disk_;
    std::unique_ptr<PrivateBus> bus_;
    std::map<std::string, std::optional<std::string>> environment_;
};

TEST_F(DiskFullTest, ResettingThePairingOnAFullDiskFailsWithItsReasonAndKeepsTheOldOne) {
    std::string code, hostID;
    {
        auto host = startHost();
        ASSERT_TRUE(host->waitUntilShared()) << host->process.standardError();
        code = host->code;
        hostID = host->lastState().value("hostID", "");
        host->process.signal(SIGTERM);
        ASSERT_EQ(host->process.wait(15), 0);
    }
    const auto stored = filesUnder(user_.root() / "disk");
    disk_->fill();

    auto environment = user_.environment();
    for (const auto& [name, value] : environment_) environment[name] = value;
    ChildProcess reset({DESKLING_HOST_PROGRAM, "--reset-pairing"}, environment);
    EXPECT_NE(reset.wait(20), 0);
    const std::string error = reset.standardError();
    std::cout << error;
    EXPECT_NE(error.find("could not reset the pairing"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(filesUnder(user_.root() / "disk"), stored) << "nothing replaced, nothing left over";

    auto again = startHost();
    ASSERT_TRUE(again->waitUntilShared()) << again->process.standardError();
    EXPECT_EQ(again->code, code);
    EXPECT_EQ(again->lastState().value("hostID", ""), hostID);
    again->process.signal(SIGTERM);
    EXPECT_EQ(again->process.wait(15), 0);
}

TEST_F(DiskFullTest, AFirstStartOnAFullDiskEndsWithItsReasonAndLeavesNoPartialFile) {
    disk_->fill();
    auto host = startHost();
    EXPECT_EQ(host->process.wait(20), 1);
    const std::string error = host->process.standardError();
    std::cout << error;
    EXPECT_NE(error.find("Couldn\u2019t access saved pairing: "), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(filesUnder(user_.root() / "disk").empty());
}

}  // namespace
}  // namespace deskling::robustness
