#pragma once

#include <QLockFile>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

    // What a later launch hands over so that the window manager lets the running one's window
    // come forward: the Wayland activation token and the X11 startup id it was started with
    // (empty when it had none).
    struct Activation {
        std::string xdgActivationToken;  // XDG_ACTIVATION_TOKEN
        std::string desktopStartupID;    // DESKTOP_STARTUP_ID
        friend bool operator==(const Activation&, const Activation&) = default;
    };
    static constexpr std::size_t maximumTokenLength = 255;
    // How long a later launch's tokens stay in this process's environment at most.
    static constexpr int tokenLifetimeMilliseconds = 3000;
    // A token is 1 to maximumTokenLength printable ASCII characters, no space.
    [[nodiscard]] static bool validToken(std::string_view token);
    // This process's tokens, the valid ones only.
    [[nodiscard]] static Activation activationFromEnvironment();
    // "activate", then " xdg-activation-token=T" and " desktop-startup-id=I" for the tokens
    // there are, then a line break: a launch without tokens sends what earlier versions sent.
    [[nodiscard]] static std::string activationMessage(const Activation& activation);
    // Nothing unless the message is exactly of that form, each token valid and given once.
    [[nodiscard]] static std::optional<Activation> parseActivationMessage(std::string_view message);

    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Needs no Qt application. On failure `error` says why.
    Claim claim(std::string& error);

    // Once the Qt application exists and the claim succeeded: take messages from later
    // launches. A failure (a socket path too long, say) only means they cannot reach us.
    bool listen(std::string& error);
    // Runs on the main thread when a later launch asks this one to come forward. From then,
    // XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID hold that launch's tokens (those it had), for
    // the window's activation request to read and remove (the window may come forward on a
    // later turn of the loop); what is left is removed after tokenLifetimeMilliseconds, so that
    // nothing this process starts later inherits them.
    void setActivationHandler(std::function<void()> handler);

    // Answers a later launch of this user that asks for the pairing (deskling-host
    // --show-pairing); without a provider, or when it returns nothing, the answer is empty.
    void setPairingProvider(PairingProvider provider);

    // From a later launch (with a Qt application): asks the running one to come forward,
    // handing over `activation`. False when it could not be reached.
    bool activateRunning(const Activation& activation = activationFromEnvironment()) const;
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
    // Counts activations, so that only the newest one's tokens are removed when they expire.
    std::shared_ptr<std::uint64_t> activations_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace deskling
