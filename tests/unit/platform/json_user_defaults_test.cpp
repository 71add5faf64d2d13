#include "platform/xdg/json_user_defaults.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

namespace deskling::platform::xdg {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class JsonUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/deskling-defaults-XXXXXX";
        root = mkdtemp(pattern);
        file = root / "deskling-host" / "user-defaults.json";
    }
    void TearDown() override { fs::remove_all(root); }

    void writeRaw(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<fs::path> damagedCopies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with("user-defaults.json.damaged-"))
                found.push_back(entry.path());
        }
        return found;
    }
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path root;
    fs::path file;
};

TEST_F(JsonUserDefaultsTest, ValuesKeepTheirJsonTypeAcrossRuns) {
    {
        JsonUserDefaults defaults(file);
        EXPECT_EQ(defaults.value("Ferrowick.launchAtLogin"), std::nullopt);
        EXPECT_TRUE(defaults.setValue("Ferrowick.launchAtLogin", false));
        EXPECT_TRUE(defaults.setValue("Ferrowick.startSharingAutomatically", "false"));
        EXPECT_TRUE(defaults.setValue("Ferrowick.hostID", "6F1C9A52-0B3E-4D8A-9C27-5E4B8D2F1A03"));
        EXPECT_TRUE(defaults.setValue("gone", 1));
        EXPECT_TRUE(defaults.removeValue("gone"));
    }
    JsonUserDefaults reopened(file);
    EXPECT_EQ(reopened.value("Ferrowick.launchAtLogin"), Json(false));
    EXPECT_EQ(reopened.boolValue("Ferrowick.launchAtLogin"), false);
    EXPECT_EQ(reopened.value("Ferrowick.startSharingAutomatically"), Json("false"));
    EXPECT_EQ(reopened.boolValue("Ferrowick.startSharingAutomatically"), std::nullopt);
    EXPECT_EQ(reopened.value("Ferrowick.hostID"), Json("6F1C9A52-0B3E-4D8A-9C27-5E4B8D2F1A03"));
    EXPECT_EQ(reopened.value("gone"), std::nullopt);
    EXPECT_EQ(reopened.loadProblem(), std::nullopt);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(file.parent_path()), 0700u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(JsonUserDefaultsTest, AnUnparsableFileIsMovedAsideAndTheStoreStartsEmpty) {
    const std::vector<std::string> damaged = {
        "{\"Ferrowick.launchAtLogin\": fal",
        "[true, false]",
        "",
        "\"just a string\"",
        "{\"a\": 1}" + std::string(JsonUserDefaults::maximumFileSize, ' '),
        // Nested deep enough to overflow the stack of anything that walks it recursively.
        "{\"a\": " + std::string(500'000, '[') + std::string(500'000, ']') + "}",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        fs::remove_all(file.parent_path());
        writeRaw(text);

        JsonUserDefaults defaults(file);
        EXPECT_EQ(defaults.value("a"), std::nullopt);
        ASSERT_TRUE(defaults.loadProblem().has_value());
        auto copies = damagedCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readRaw(copies[0]), text);
        EXPECT_NE(defaults.loadProblem()->find(copies[0].string()), std::string::npos);

        EXPECT_TRUE(defaults.setValue("Ferrowick.launchAtLogin", true));
        EXPECT_EQ(Json::parse(readRaw(file)), Json({{"Ferrowick.launchAtLogin", true}}));
        EXPECT_EQ(readRaw(copies[0]), text);
    }
}

TEST_F(JsonUserDefaultsTest, AFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(file.parent_path());
    fs::path elsewhere = root / "elsewhere.json";
    std::ofstream(elsewhere) << R"({"kept": true})";
    fs::create_symlink(elsewhere, file);

    JsonUserDefaults defaults(file);
    ASSERT_TRUE(defaults.loadProblem().has_value());
    EXPECT_FALSE(defaults.setValue("Ferrowick.launchAtLogin", false));
    // The value still holds for this run.
    EXPECT_EQ(defaults.boolValue("Ferrowick.launchAtLogin"), false);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readRaw(elsewhere), R"({"kept": true})");
}

TEST_F(JsonUserDefaultsTest, TheStandardLocationFollowsXdgConfigHome) {
    const char* home = std::getenv("HOME");
    std::string savedHome = home != nullptr ? home : "";
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    EXPECT_EQ(JsonUserDefaults::standardLocation(), file);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(JsonUserDefaults::standardLocation(),
              fs::path("/home/someone/.config/deskling-host/user-defaults.json"));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace deskling::platform::xdg
