#include "startup/login_item_state.h"

namespace deskling::login {

LoginItemState loginItemStateFromStatus(int status) {
    switch (status) {
        case 1:
            return LoginItemState::enabled;
        case 2:
            return LoginItemState::requiresApproval;
        case 3:
            return LoginItemState::notFound;
        default:
            return LoginItemState::notRegistered;
    }
}

}  // namespace deskling::login
