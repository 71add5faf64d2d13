#include "startup/host_startup_settings.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

#include "fake_login_item.h"
#include "in_memory_user_defaults.h"

namespace deskling {
namespace {

using testing::FakeLoginItem;
using testing::InMemoryUserDefaults;
using Json = nlohmann::json;

constexpr auto launchKey = HostStartupSettings::launchAtLoginKey;
constexpr auto sharingKey = HostStartupSettings::startSharingAutomaticallyKey;
constexpr auto configuredKey = HostStartupSettings::loginItemConfiguredKey;

class HostStartupSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<HostStartupSettings> make() {
        return std::make_unique<HostStartupSettings>(defaults,
                                                     std::make_unique<FakeLoginItem>(item));
    }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeLoginItem::State> item = std::make_shared<FakeLoginItem::State>();
};

TEST_F(HostStartupSettingsTest, ConstructionReadsBooleanPreferencesAndTreatsAnythingElseAsTrue) {
    struct Case {
        std::optional<Json> stored;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true}, {Json(false), false},  {Json(true), true},
        {Json(0), true},      {Json("false"), true}, {Json(nullptr), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        defaults->values.clear();
        if (c.stored) {
            defaults->values[launchKey] = *c.stored;
            defaults->values[sharingKey] = *c.stored;
        }
        auto settings = make();
        EXPECT_EQ(settings->launchAtLogin(), c.expected);
        EXPECT_EQ(settings->startSharingAutomatically(), c.expected);
    }
}

TEST_F(HostStartupSettingsTest, StatusValuesMapToStatesAndOthersShowAsNotRegistered) {
    const std::vector<std::pair<int, LoginItemState>> cases = {
        {0, LoginItemState::notRegistered},    {1, LoginItemState::enabled},
        {2, LoginItemState::requiresApproval}, {3, LoginItemState::notFound},
        {4, LoginItemState::notRegistered},    {-1, LoginItemState::notRegistered},
    };
    for (auto [status, state] : cases) {
        item->status = status;
        EXPECT_EQ(make()->loginItemState(), state) << status;
    }
}

TEST(LoginItemStateTest, StatesKeepTheirPlatformNumbersAndTheirNamesForTheViews) {
    auto names = QMetaEnum::fromType<LoginItemState>();
    const std::vector<std::pair<int, const char*>> expected = {
        {0, "notRegistered"}, {1, "enabled"}, {2, "requiresApproval"}, {3, "notFound"}};
    for (auto [value, name] : expected) EXPECT_STREQ(names.valueToKey(value), name);
    auto property = HostStartupSettings::staticMetaObject.property(
        HostStartupSettings::staticMetaObject.indexOfProperty("loginItemState"));
    EXPECT_TRUE(property.isEnumType());
    EXPECT_TRUE(property.hasNotifySignal());
}

TEST_F(HostStartupSettingsTest, EveryAssignmentNotifiesEvenWhenUnchanged) {
    auto settings = make();
    int stateChanges = 0, sharingChanges = 0, errorChanges = 0, launchChanges = 0;
    QObject::connect(settings.get(), &HostStartupSettings::loginItemStateChanged,
                     [&] { ++stateChanges; });
    QObject::connect(settings.get(), &HostStartupSettings::startSharingAutomaticallyChanged,
                     [&] { ++sharingChanges; });
    QObject::connect(settings.get(), &HostStartupSettings::loginItemErrorChanged,
                     [&] { ++errorChanges; });
    QObject::connect(settings.get(), &HostStartupSettings::launchAtLoginChanged,
                     [&] { ++launchChanges; });

    settings->refresh();
    settings->refresh();
    settings->setStartSharingAutomatically(true);
    item->status = 1;
    settings->setLaunchAtLogin(true);

    EXPECT_EQ(stateChanges, 3);
    EXPECT_EQ(sharingChanges, 1);
    EXPECT_EQ(errorChanges, 1);
    EXPECT_EQ(launchChanges, 1);
}

TEST_F(HostStartupSettingsTest, FirstLaunchRegistersAndSetsTheFlag) {
    auto settings = make();
    settings->configureAtLaunch();
    EXPECT_EQ(item->registerCalls, 1);
    EXPECT_EQ(settings->loginItemState(), LoginItemState::enabled);
    EXPECT_EQ(defaults->values.at(configuredKey), Json(true));
    EXPECT_EQ(settings->loginItemError(), std::nullopt);
}

TEST_F(HostStartupSettingsTest, FirstLaunchLeavesARegistrationThatExistsOrAwaitsApproval) {
    for (int status : {1, 2}) {
        item->status = status;
        item->registerCalls = 0;
        defaults->values.clear();
        make()->configureAtLaunch();
        EXPECT_EQ(item->registerCalls, 0) << status;
        EXPECT_EQ(defaults->values.at(configuredKey), Json(true));
    }
}

TEST_F(HostStartupSettingsTest, FirstLaunchWithLaunchAtLoginOffOnlySetsTheFlag) {
    defaults->values[launchKey] = false;
    item->status = 1;
    make()->configureAtLaunch();
    EXPECT_EQ(item->registerCalls + item->unregisterCalls, 0);
    EXPECT_EQ(defaults->values.at(configuredKey), Json(true));
}

TEST_F(HostStartupSettingsTest, FailedFirstRegistrationReportsAndRetriesOnTheNextLaunch) {
    item->registerFailure = "Permission denied";
    auto settings = make();
    settings->configureAtLaunch();
    EXPECT_EQ(settings->loginItemError(), "Couldn’t create the autostart entry: Permission denied");
    EXPECT_EQ(settings->loginItemErrorText(),
              QStringLiteral("Couldn’t create the autostart entry: Permission denied"));
    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_EQ(defaults->values.count(configuredKey), 0u);

    item->registerFailure.reset();
    auto nextLaunch = make();
    nextLaunch->configureAtLaunch();
    EXPECT_EQ(item->registerCalls, 2);
    EXPECT_EQ(nextLaunch->loginItemError(), std::nullopt);
}

TEST_F(HostStartupSettingsTest, LaterLaunchesOnlyRefresh) {
    defaults->values[configuredKey] = true;
    auto settings = make();
    int readsBefore = item->statusReads;
    settings->configureAtLaunch();
    EXPECT_EQ(item->registerCalls, 0);
    EXPECT_EQ(item->statusReads, readsBefore + 1);
    EXPECT_EQ(settings->loginItemState(), LoginItemState::notRegistered);
}

TEST_F(HostStartupSettingsTest, ToggleCallsThePlatformOnlyWhenTheStateDiffers) {
    struct Case {
        int status;
        bool enabled;
        int registers;
        int unregisters;
    };
    const std::vector<Case> cases = {
        {0, true, 1, 0},  {3, true, 1, 0},  {7, true, 1, 0},  {1, true, 0, 0},  {2, true, 0, 0},
        {1, false, 0, 1}, {2, false, 0, 1}, {0, false, 0, 0}, {3, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " enabled " << c.enabled);
        *item = {};
        item->status = c.status;
        defaults->values.clear();
        auto settings = make();
        settings->setLaunchAtLogin(c.enabled);
        EXPECT_EQ(item->registerCalls, c.registers);
        EXPECT_EQ(item->unregisterCalls, c.unregisters);
        EXPECT_EQ(settings->launchAtLogin(), c.enabled);
        EXPECT_EQ(defaults->values.at(launchKey), Json(c.enabled));
        EXPECT_EQ(defaults->values.at(configuredKey), Json(true));
    }
}

TEST_F(HostStartupSettingsTest, FailedToggleKeepsTheValueAndTheNextAttemptClearsTheMessage) {
    defaults->values[launchKey] = false;
    item->registerFailure = "Read-only file system";
    auto settings = make();
    int launchChanges = 0;
    QObject::connect(settings.get(), &HostStartupSettings::launchAtLoginChanged,
                     [&] { ++launchChanges; });

    settings->setLaunchAtLogin(true);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(launchChanges, 0);
    EXPECT_EQ(settings->loginItemError(),
              "Couldn’t change the autostart entry: Read-only file system");
    EXPECT_EQ(defaults->values.at(launchKey), Json(false));
    EXPECT_EQ(defaults->values.count(configuredKey), 0u);

    item->registerFailure.reset();
    std::vector<std::optional<std::string>> errorsSeen;
    QObject::connect(settings.get(), &HostStartupSettings::loginItemErrorChanged,
                     [&] { errorsSeen.push_back(settings->loginItemError()); });
    settings->setLaunchAtLogin(true);
    ASSERT_FALSE(errorsSeen.empty());
    EXPECT_EQ(errorsSeen.front(), std::nullopt);
    EXPECT_TRUE(settings->launchAtLogin());
}

TEST_F(HostStartupSettingsTest, FailedUnregisterKeepsLaunchAtLoginOn) {
    item->status = 1;
    item->unregisterFailure = "Operation not permitted";
    auto settings = make();
    settings->setLaunchAtLogin(false);
    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_EQ(settings->loginItemError(),
              "Couldn’t change the autostart entry: Operation not permitted");
    EXPECT_EQ(defaults->values.count(launchKey), 0u);
}

TEST_F(HostStartupSettingsTest,
       AutomaticSharingIsStoredAtOnceAndOpeningSettingsReachesThePlatform) {
    auto settings = make();
    settings->setStartSharingAutomatically(false);
    EXPECT_FALSE(settings->startSharingAutomatically());
    EXPECT_EQ(defaults->values.at(sharingKey), Json(false));
    EXPECT_EQ(item->registerCalls + item->unregisterCalls, 0);

    settings->openLoginItemsSettings();
    EXPECT_EQ(item->openCalls, 1);
}

}  // namespace
}  // namespace deskling
