#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ui/program_options.h"

namespace deskling {

// A private X server (Xvfb) for a machine without a display: it picks a free display number
// itself (-displayfd), keeps its state when the last client leaves (-noreset), takes no TCP
// connections, and gets its one output made primary, as the host's main display is the
// primary monitor. It runs in a process group of its own, so a terminal's Ctrl+C reaches only
// the host, which stops sharing before the server goes; it dies with the host in any case.
class VirtualDisplay {
public:
    // Start before any thread runs. `log` receives the server's messages. Null and a
    // sentence in `error` when the server cannot be started.
    static std::unique_ptr<VirtualDisplay> start(DisplaySize size, const std::filesystem::path& log,
                                                 std::string& error);
    // Stops the server and waits for it.
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    VirtualDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

    pid_t pid_;
    std::string name_;
};

}  // namespace deskling
