#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deskling::platform {

// One desktop notification: a one-line summary, an optional body and the buttons it offers.
struct Notification {
    struct Action {
        std::string key;    // what the action handler receives
        std::string label;  // what the button says
    };
    std::string summary;
    std::string body;
    std::vector<Action> actions;
    // A freedesktop category ("network.connected"), empty for none.
    std::string category;
};

// Tells the user something through the desktop's notifications. Each notifier shows one
// notification at a time: a new one takes the place of the one shown before. No call waits
// on the desktop. Main thread only.
class Notifier {
public:
    using ActionHandler = std::function<void(const std::string& key)>;

    virtual ~Notifier() = default;

    virtual void show(Notification notification) = 0;
    // Takes the notification shown away, if there is one.
    virtual void withdraw() = 0;
    // Runs when the user picks one of the actions of the notification now shown.
    virtual void setActionHandler(ActionHandler handler) = 0;
};

// The desktop's notification service on the session bus (org.freedesktop.Notifications);
// where the session bus does not answer, a notifier that shows nothing.
std::unique_ptr<Notifier> makeDesktopNotifier();

}  // namespace deskling::platform
