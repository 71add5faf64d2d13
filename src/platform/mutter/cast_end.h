#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace deskling::platform::mutter {

// The end of a screen cast or its session, told once to every listener on the thread that ends
// it; a listener added after the end is told at once. Safe from any thread.
class CastEnd {
public:
    using Listener = std::function<void(const std::string&)>;

    int addListener(Listener listener);
    void removeListener(int id);
    // Ends with `reason` and tells the listeners; false when it had ended already.
    bool end(const std::string& reason);
    [[nodiscard]] bool ended() const;

private:
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::string reason_;
    std::map<int, Listener> listeners_;
    int next_ = 1;
};

}  // namespace deskling::platform::mutter
