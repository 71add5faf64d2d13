#include "startup/system_login_item.h"

#include "platform/login_item_service.h"

namespace deskling {

int SystemLoginItem::serviceStatus() const {
    return platform::makeSystemLoginItemService()->status();
}

void SystemLoginItem::registerItem() { platform::makeSystemLoginItemService()->registerItem(); }

void SystemLoginItem::unregisterItem() { platform::makeSystemLoginItemService()->unregisterItem(); }

void SystemLoginItem::openSettings() { platform::makeSystemLoginItemService()->openSettings(); }

bool SystemLoginItem::repairStaleItem() {
    return platform::makeSystemLoginItemService()->repairStaleItem();
}

}  // namespace deskling
