#pragma once

#include <QLockFile>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

class QLocalServer;

namespace deskling {

// The folder where this user's running host keeps its lock and activation socket:
// $XDG_RUNTIME_DIR/deskling-host, else /tmp/deskling-host-<uid>. Either is made private to
// the user; one that belongs to someone else or is not a real folder is refused (a string
// saying why).
std::variant<std::filesystem::path, std::string> instanceFolder();

// One host per user session. The first launch holds a lock file and listens on a local
// socket; a later launch finds the lock held and can ask the first to come forward (the
// desktop application shows its window).
class SingleInstance {
public:
    enum class Claim { claimed, alreadyRunning, failed };

    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Needs no Qt application. On failure `error` says why.
    Claim claim(std::string& error);

    // Once the Qt application exists and the claim succeeded: take messages from later
    // launches. A failure (a socket path too long, say) only means they cannot reach us.
    bool listen(std::string& error);
    // Runs on the main thread when a later launch asks this one to come forward.
    void setActivationHandler(std::function<void()> handler);

    // From a later launch (with a Qt application): asks the running one to come forward.
    // False when it could not be reached.
    bool activateRunning() const;

    [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / "activate.sock"; }

private:
    void accept();

    std::filesystem::path folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::shared_ptr<std::function<void()>> handler_;
};

}  // namespace deskling
