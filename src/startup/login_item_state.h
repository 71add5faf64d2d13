#pragma once

#include <QObject>

namespace deskling {

// Holds the login-item states in a namespace of their own so that QML can use their names.
namespace login {
Q_NAMESPACE

// The login-item states, numbered as the platform status values that map to them.
enum class LoginItemState {
    notRegistered = 0,     // not registered to open at login
    enabled = 1,           // opens at login
    requiresApproval = 2,  // registered, but the user must still approve it
    notFound = 3,          // this copy of the program cannot be registered
};
Q_ENUM_NS(LoginItemState)

// Values 0 to 3 become the same-numbered state; any other value is notRegistered.
LoginItemState loginItemStateFromStatus(int status);

}  // namespace login

using login::LoginItemState;

}  // namespace deskling
