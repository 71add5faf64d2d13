#pragma once

#include "startup/login_item_managing.h"

namespace deskling {

// The login item of this desktop (an XDG autostart entry for the running executable).
// Holds nothing: every call asks the platform afresh.
class SystemLoginItem final : public LoginItemManaging {
public:
    [[nodiscard]] int serviceStatus() const override;
    void registerItem() override;
    void unregisterItem() override;
    void openSettings() override;
    bool repairStaleItem() override;
};

}  // namespace deskling
