#include "private_services.h"

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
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
    daemon_ = std::make_unique<Child>(arguments, environment);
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

}  // namespace deskling::robustness
