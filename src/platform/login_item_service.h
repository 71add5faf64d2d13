#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace deskling::platform {

// Raised by a registration change; what() is the operating system's message.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the running program opens when the user logs in.
class LoginItemService {
public:
    // The status values, shared with the startup settings' states.
    static constexpr int notRegistered = 0;
    static constexpr int enabled = 1;
    static constexpr int requiresApproval = 2;
    static constexpr int notFound = 3;

    virtual ~LoginItemService() = default;

    [[nodiscard]] virtual int status() const = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows the user where login items are managed. False when nothing could be opened.
    virtual bool openSettings() = 0;
    // Points a registered item that would start a program that no longer exists (moved,
    // uninstalled, a build folder removed) at the running program instead. True when it did;
    // throws LoginItemError when the item could not be rewritten.
    virtual bool repairStaleItem() { return false; }
};

// The login item of the running executable on this desktop.
std::unique_ptr<LoginItemService> makeSystemLoginItemService();

}  // namespace deskling::platform
