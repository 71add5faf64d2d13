#pragma once

namespace deskling {

// Access to the platform's login-item service for the running program.
class LoginItemManaging {
public:
    virtual ~LoginItemManaging() = default;

    // The platform's status value: 0 to 3 as LoginItemState numbers them, others possible.
    [[nodiscard]] virtual int serviceStatus() const = 0;
    // Both throw the platform's error (a std::exception whose what() is its localized description).
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows the user where login items are managed.
    virtual void openSettings() = 0;
    // Re-points an item whose program no longer exists at the running program; true when it
    // did. Throws like registerItem.
    virtual bool repairStaleItem() { return false; }
};

}  // namespace deskling
