// The startup section: its two switches and what it says about the login item.

#include <QCoreApplication>

#include "window_fixture.h"

namespace deskling::testing {
namespace {

struct LoginItemCase {
    const char* name;
    bool launchAtLogin;
    int status;  // the login item's status value
    std::optional<std::string> registerFailure;
    std::optional<QString> warning;
    bool offersSettings;
    bool enabledLabel;
};

void PrintTo(const LoginItemCase& c, std::ostream* out) { *out << c.name; }

class StartupSectionTest : public WindowTest, public ::testing::WithParamInterface<LoginItemCase> {
public:
    void SetUp() override {
        const LoginItemCase& c = GetParam();
        defaults->setValue(HostStartupSettings::launchAtLoginKey, c.launchAtLogin);
        loginItem->status = c.status;
        WindowTest::SetUp();
    }
};

TEST_P(StartupSectionTest, ShowsTheLoginItemsState) {
    const LoginItemCase& c = GetParam();
    if (c.registerFailure) {
        // A failed change: the message shows and the switch keeps the value it had.
        loginItem->registerFailure = c.registerFailure;
        activate("launchAtLoginSwitch");
        EXPECT_FALSE(item("launchAtLoginSwitch")->property("checked").toBool());
    }
    EXPECT_EQ(item("launchAtLoginSwitch")->property("checked").toBool(),
              host->startup()->launchAtLogin());
    EXPECT_EQ(shown("loginItemWarning"), c.warning.has_value());
    if (c.warning) {
        EXPECT_EQ(text("loginItemWarning"), *c.warning);
    }
    EXPECT_EQ(shown("openLoginItemsSettings"), c.offersSettings);
    EXPECT_EQ(shown("enabledAtLogin"), c.enabledLabel);
    if (c.offersSettings) {
        activate("openLoginItemsSettings");
        EXPECT_EQ(loginItem->openCalls, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, StartupSectionTest,
    ::testing::Values(
        LoginItemCase{"enabled", true, 1, {}, {}, false, true},
        LoginItemCase{"notRegistered",
                      true,
                      0,
                      {},
                      QStringLiteral("Your desktop\u2019s startup settings keep Deskling Host "
                                     "from starting when you log in."),
                      true,
                      false},
        LoginItemCase{"requiresApproval",
                      true,
                      2,
                      {},
                      QStringLiteral("This desktop needs your approval to start Deskling Host "
                                     "when you log in."),
                      true,
                      false},
        LoginItemCase{"notFound",
                      true,
                      3,
                      {},
                      QStringLiteral("Deskling Host couldn\u2019t find its own program file, so "
                                     "it can\u2019t start when you log in. Reinstall Deskling "
                                     "Host, then switch this on again."),
                      false,
                      false},
        LoginItemCase{"offWhateverTheItemSays", false, 3, {}, {}, false, false},
        LoginItemCase{"failedChange", false, 0, "the folder is read-only",
                      QStringLiteral("Couldn\u2019t change the autostart entry: the folder is "
                                     "read-only"),
                      true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheSwitchesChangeTheSettings) {
    ASSERT_FALSE(host->startup()->startSharingAutomatically());
    const QString loginItemLine = text("loginItemWarning");
    activate("startSharingSwitch");
    EXPECT_TRUE(host->startup()->startSharingAutomatically());
    EXPECT_EQ(defaults->boolValue(HostStartupSettings::startSharingAutomaticallyKey), true);
    EXPECT_TRUE(item("startSharingSwitch")->property("checked").toBool());
    EXPECT_EQ(text("loginItemWarning"), loginItemLine);  // never an error of its own

    ASSERT_TRUE(host->startup()->launchAtLogin());
    activate("launchAtLoginSwitch", Qt::Key_Return);
    EXPECT_FALSE(host->startup()->launchAtLogin());
    EXPECT_FALSE(item("launchAtLoginSwitch")->property("checked").toBool());
    // A change made elsewhere shows too.
    host->startup()->setLaunchAtLogin(true);
    EXPECT_TRUE(item("launchAtLoginSwitch")->property("checked").toBool());
}

}  // namespace
}  // namespace deskling::testing
