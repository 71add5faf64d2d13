#include "private_services.h"

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace deskling::robustness {

bool waitForPath(const std::filesystem::path& path, double seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(path);
}

PrivateBus::PrivateBus(const ThrowawayUser& user, bool activation) {
    const auto socket = user.root() / "bus";
    address_ = "unix:path=" + socket.string();
    std::vector<std::string> arguments{"/usr/bin/dbus-daemon", "--nofork"};
    if (activation) {
        arguments.push_back("--session");
        arguments.push_back("--address=" + address_);
    } else {
        // No service folders: nothing can be activated.
        const auto config = user.root() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                              << "</listen><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        arguments.push_back("--config-file=" + config.string());
    }
    // No display: a keyring prompt fails at once instead of waiting for a password.
    auto environment = user.environment();
    environment["DISPLAY"] = std::nullopt;
    daemon_ = std::make_unique<ChildProcess>(arguments, environment);
    ready_ = waitForPath(socket, 10);
}

PrivateBus::~PrivateBus() {
    daemon_->signal(SIGTERM);
    daemon_->wait(10);
}

SmallFilesystem::SmallFilesystem(std::filesystem::path folder, std::size_t bytes)
    : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) problem_ = std::strerror(errno);
}

SmallFilesystem::~SmallFilesystem() {
    // Lazily: still unmounted if something keeps a file open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFilesystem::fill() {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::vector<char> block(4096, '\0');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        filler.flush();
    }
}

namespace {

// Runs a short helper program to its end; its exit status.
int run(const std::vector<std::string>& arguments,
        const std::map<std::string, std::optional<std::string>>& environment = {}) {
    ChildProcess helper(arguments, environment);
    helper.closeInput();
    return helper.wait(20);
}

bool keyringAnswers(const std::string& address) {
    return run({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
                "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.GetNameOwner",
                "string:org.freedesktop.secrets"}) == 0;
}

}  // namespace

PrivateKeyring::PrivateKeyring(const ThrowawayUser& user) : user_(user), bus_(user, false) {
    ready_ = bus_.ready() && start();
}

PrivateKeyring::~PrivateKeyring() { stop(); }

bool PrivateKeyring::start() {
    auto environment = user_.environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    environment["DISPLAY"] = std::nullopt;  // an unlock prompt fails at once instead of waiting
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                 "--components=secrets"},
        environment);
    daemon_->write("deskling-throwaway-password");
    daemon_->closeInput();
    for (int i = 0; i < 200; ++i) {
        if (keyringAnswers(bus_.address())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PrivateKeyring::stop() {
    if (!daemon_) return;
    daemon_->signal(SIGTERM);
    daemon_->wait(10);
    daemon_.reset();
}

bool PrivateKeyring::lock() {
    return run({"/usr/bin/dbus-send", "--bus=" + bus_.address(), "--print-reply",
                "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service.Lock",
                "array:objpath:/org/freedesktop/secrets/collection/login"}) == 0;
}

namespace avahi_daemon {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The processes in the daemon's network namespace: the daemon and its helper, nothing else.
std::vector<pid_t> namespacePids() {
    std::vector<pid_t> pids;
    const std::string command =
        "/usr/sbin/ip netns pids '" + variable("DESKLING_AVAHI_NETNS") + "'";
    FILE* list = ::popen(command.c_str(), "r");
    if (list == nullptr) return pids;
    int pid = 0;
    while (std::fscanf(list, "%d", &pid) == 1) pids.push_back(pid);
    ::pclose(list);
    return pids;
}

}  // namespace

bool available() {
    return !variable("DESKLING_AVAHI_NETNS").empty() && !variable("DESKLING_AVAHI_CONF").empty();
}

void stop() {
    for (const pid_t pid : namespacePids()) ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !namespacePids().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool start() {
    // --daemonize returns once the daemon has started, leaving it running after this test.
    return run({"/usr/sbin/ip", "netns", "exec", variable("DESKLING_AVAHI_NETNS"),
                "/usr/sbin/avahi-daemon", "--daemonize", "--no-drop-root", "--no-chroot",
                "--no-rlimits", "--file=" + variable("DESKLING_AVAHI_CONF")}) == 0;
}

}  // namespace avahi_daemon

PrivateXServer::PrivateXServer(int firstNumber) {
    for (int number = firstNumber; number < firstNumber + 10; ++number) {
        const std::string n = std::to_string(number);
        if (std::filesystem::exists("/tmp/.X" + n + "-lock") ||
            std::filesystem::exists("/tmp/.X11-unix/X" + n)) {
            continue;
        }
        display_ = ":" + n;
        if (start()) return;
        server_.reset();
    }
    display_.clear();
}

PrivateXServer::~PrivateXServer() { stop(SIGTERM); }

bool PrivateXServer::start() {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", display_, "-screen", "0", "1280x720x24", "-noreset", "-nolisten", "tcp"});
    return waitForPath("/tmp/.X11-unix/X" + display_.substr(1), 10);
}

void PrivateXServer::stop(int signal) {
    if (!server_) return;
    server_->signal(SIGCONT);
    server_->signal(signal);
    server_->wait(10);
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X" + display_.substr(1) + "-lock", ignored);
    std::filesystem::remove("/tmp/.X11-unix/X" + display_.substr(1), ignored);
}

}  // namespace deskling::robustness
