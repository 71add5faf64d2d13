#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "running_host.h"

namespace deskling::robustness {

using testing::ChildProcess;

// Whether `path` exists within `seconds`.
bool waitForPath(const std::filesystem::path& path, double seconds);

// A private session bus for one test; `activation` lets it start gnome-keyring on demand as a
// desktop session would (here without the user's login keyring, so every lookup fails).
class PrivateBus {
public:
    PrivateBus(const ThrowawayUser& user, bool activation);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    bool ready_ = false;
};

// An X server of this test's own (1280 x 720, no authority of its own) on the first free display
// from `firstNumber`, which the test can kill, start again, stop (SIGSTOP) and let run on.
class PrivateXServer {
public:
    explicit PrivateXServer(int firstNumber);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when no display could be started.
    [[nodiscard]] const std::string& display() const { return display_; }
    // Starts the server again on the same display; false when its socket never appears.
    bool start();
    // Ends it with `signal` (let run on first, so a stopped server can die) and cleans up.
    void stop(int signal);
    bool signal(int number) const { return server_ && server_->signal(number); }

private:
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
};

// A small tmpfs mounted on `folder` (made if missing), unmounted when this goes. Mounting needs
// root; mounted() says whether it worked.
class SmallFilesystem {
public:
    SmallFilesystem(std::filesystem::path folder, std::size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    // Fills what is left with one file, so that the next write fails for want of space.
    void fill();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace deskling::robustness

namespace deskling::robustness {

// gnome-keyring's Secret Service on a bus of its own, keeping its login keyring in the user's
// home, unlocked at start with a throwaway password. Nothing else answers on that bus.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const ThrowawayUser& user);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& address() const { return bus_.address(); }
    // Locks the login collection, as a screen lock or the user would.
    bool lock();
    // Ends the daemon; start() brings it back, unlocked again with the password.
    void stop();
    bool start();

private:
    const ThrowawayUser& user_;
    PrivateBus bus_;
    std::unique_ptr<ChildProcess> daemon_;
    bool ready_ = false;
};

// The test Avahi daemon that scripts/test confines to its network namespace. Restarting it
// leaves it running as the scripts started it.
namespace avahi_daemon {
bool available();  // the namespace and the configuration are known
void stop();
bool start();
}  // namespace avahi_daemon

}  // namespace deskling::robustness
