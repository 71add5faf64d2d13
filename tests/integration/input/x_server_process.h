#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace deskling::testing {

// An Xvfb of the test's own, for tests that take the server away and bring it
// back on the same display.
class XServerProcess {
public:
    // Picks a display number that no server uses and starts one there, with `arguments`
    // added to the server's command line (such as "-extension", "XTEST" to leave one out).
    explicit XServerProcess(std::vector<std::string> arguments = {});
    ~XServerProcess();
    XServerProcess(const XServerProcess&) = delete;
    XServerProcess& operator=(const XServerProcess&) = delete;

    [[nodiscard]] const std::string& displayName() const { return name_; }
    // Starts the server (again) on its display; true once it answers.
    bool start();
    // Ends the server and waits until it is gone.
    void stop();
    // Freezes the server (SIGSTOP), as a server stuck in a long request or a
    // stopped debugger looks to its clients, and lets it run on (SIGCONT).
    void pause();
    void resume();

private:
    pid_t pid_ = -1;
    std::string name_;
    std::vector<std::string> arguments_;
};

}  // namespace deskling::testing
