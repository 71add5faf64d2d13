#pragma once

#include <QLockFile>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
    // What the running host shows for pairing; a code without a QR before the service is
    // advertised.
    struct Pairing {
        std::string code;
        std::string qrPayload;
    };
    using PairingProvider = std::function<std::optional<Pairing>()>;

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

    // Answers a later launch of this user that asks for the pairing (deskling-host
    // --show-pairing); without a provider, or when it returns nothing, the answer is empty.
    void setPairingProvider(PairingProvider provider);

    // From a later launch (with a Qt application): asks the running one to come forward.
    // False when it could not be reached.
    bool activateRunning() const;
    // From a later launch: the running one's pairing; nothing when it could not be reached or
    // has no code yet.
    std::optional<Pairing> askRunningForPairing() const;

    [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / "activate.sock"; }

private:
    void accept();

    std::filesystem::path folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::shared_ptr<std::function<void()>> handler_;
    std::shared_ptr<PairingProvider> pairingProvider_;
};

}  // namespace deskling
