#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/program_options.h"

namespace deskling {

// A private X server (Xvfb) for a machine without a display: it picks a free display number
// itself (-displayfd), keeps its state when the last client leaves (-noreset), takes no TCP
// connections, and gets its one output made primary, as the host's main display is the
// primary monitor. Only clients that hold its random MIT-MAGIC-COOKIE-1 may connect: the cookie
// is kept in a file only this user can read, which this process and the programs it starts
// use through XAUTHORITY, so other users on the machine can neither watch nor type. It runs in a
// process group of its own, so a terminal's Ctrl+C reaches only the host, which stops sharing
// before the server goes; it dies with the host in any case.
class VirtualDisplay {
public:
    // Start before any thread runs. `folder` must be private to the user: it receives the
    // server's messages (xvfb.log) and its authority (Xauthority). Null and a sentence in
    // `error` when the server cannot be started.
    static std::unique_ptr<VirtualDisplay> start(DisplaySize size,
                                                 const std::filesystem::path& folder,
                                                 std::string& error);
    // Stops the server, waits for it and removes its authority.
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // What XAUTHORITY must name for a client to be let in.
    [[nodiscard]] const std::filesystem::path& authorityFile() const { return authority_; }

private:
    VirtualDisplay(pid_t pid, std::string name, std::filesystem::path authority)
        : pid_(pid), name_(std::move(name)), authority_(std::move(authority)) {}

    pid_t pid_;
    std::string name_;
    std::filesystem::path authority_;
};

}  // namespace deskling
