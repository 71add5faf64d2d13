#include "platform/input_preferences.h"

#include <gtest/gtest.h>

#include "in_memory_user_defaults.h"

namespace deskling::platform {
namespace {

TEST(CommandKeyPreference, ControlUnlessTheUserChoseSuper) {
    struct Case {
        std::optional<nlohmann::json> value;
        CommandKey expected;
    };
    const Case cases[] = {
        {std::nullopt, CommandKey::control},
        {"control", CommandKey::control},
        {"super", CommandKey::super},
        {"Super", CommandKey::control},
        {"super ", CommandKey::control},
        {"", CommandKey::control},
        {true, CommandKey::control},
        {1, CommandKey::control},
        {nlohmann::json::array({"super"}), CommandKey::control},
        {nullptr, CommandKey::control},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        testing::InMemoryUserDefaults defaults;
        if (c.value) defaults.values["Ferrowick.commandKey"] = *c.value;
        EXPECT_EQ(commandKeyPreference(defaults), c.expected);
    }
}

}  // namespace
}  // namespace deskling::platform
