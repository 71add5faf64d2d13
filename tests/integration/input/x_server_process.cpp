#include "x_server_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

namespace deskling::testing {

XServerProcess::XServerProcess(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {
    int n = 190;
    while (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0 ||
           access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
        ++n;
    }
    name_ = ":" + std::to_string(n);
    start();
}

XServerProcess::~XServerProcess() { stop(); }

bool XServerProcess::start() {
    stop();
    // Made before the fork: the child of a threaded process must not allocate.
    std::vector<const char*> argv = {"Xvfb",       name_.c_str(), "-screen",   "0",
                                     "640x480x24", "-noreset",    "-nolisten", "tcp"};
    for (const std::string& argument : arguments_) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // Up once a client gets in; given up when the server exits or after 10 s.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
        const bool up = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        if (up) {
            return true;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void XServerProcess::pause() {
    if (pid_ > 0) {
        kill(pid_, SIGSTOP);
        // Stopped once waitpid reports it, so nothing it answers after this comes late.
        waitpid(pid_, nullptr, WUNTRACED);
    }
}

void XServerProcess::resume() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

void XServerProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);  // a paused server cannot end
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace deskling::testing
