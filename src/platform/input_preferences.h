#pragma once

#include <string>

#include "platform/user_defaults.h"

namespace deskling::platform {

// The key that the device's Command key (and the command flag) presses on this desktop. Copy,
// paste and undo live on Control here, and Super usually opens the launcher, so Command acts as
// Control unless the user asks for the physical mapping.
enum class CommandKey { control, super };

inline constexpr const char* kCommandKeyPreference = "Ferrowick.commandKey";

// The user's choice under kCommandKeyPreference: the string "control" or "super". Anything
// else, or nothing, is control.
inline CommandKey commandKeyPreference(const UserDefaults& defaults) {
    const auto value = defaults.value(kCommandKeyPreference);
    if (value && value->is_string() && value->get_ref<const std::string&>() == "super") {
        return CommandKey::super;
    }
    return CommandKey::control;
}

}  // namespace deskling::platform
