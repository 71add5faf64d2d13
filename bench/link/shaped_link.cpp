#include "shaped_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace deskling::bench {
namespace {

constexpr const char* kPrefix = "dlink-";
constexpr double kCommandSeconds = 20;  // ip, tc and nft answer at once; more means stuck

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) text += (text.empty() ? "" : " ") + a;
    return text;
}

void mustRun(const std::vector<std::string>& arguments) {
    std::string output;
    if (runProgram(arguments, &output) != 0) {
        throw std::runtime_error("\"" + joined(arguments) + "\" failed: " + output);
    }
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, std::string* output) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn, not fork: the bench runs threads, and nothing but exec may follow a fork then.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (failed != 0) {
        ::close(pipeEnds[0]);
        if (output != nullptr) *output = arguments[0] + " could not be started";
        return -1;
    }
    std::string text;
    const double deadline = now() + kCommandSeconds;
    for (;;) {
        const double left = deadline - now();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            text += " (stopped after " + number(kCommandSeconds) + " s)";
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (::poll(&readable, 1, int(left * 1000) + 1) < 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ShapedLink::ShapedLink(const LinkShape& shape) {
    const std::string id = std::to_string(::getpid());
    hostNamespace_ = kPrefix + id + "-host";
    deviceNamespace_ = kPrefix + id + "-device";
    // Interface names have at most 15 characters.
    const std::string hostEnd = "dlk" + id + "h";
    const std::string deviceEnd = "dlk" + id + "d";
    try {
        mustRun({"ip", "netns", "add", hostNamespace_});
        mustRun({"ip", "netns", "add", deviceNamespace_});
        // Both ends are made inside the namespaces: the addresses never exist outside them.
        mustRun({"ip", "link", "add", hostEnd, "netns", hostNamespace_, "type", "veth", "peer",
                 "name", deviceEnd, "netns", deviceNamespace_});
        const std::pair<std::string, std::string> ends[] = {{hostNamespace_, hostEnd},
                                                            {deviceNamespace_, deviceEnd}};
        for (const auto& [space, device] : ends) {
            const std::string address = space == hostNamespace_ ? hostAddress_ : deviceAddress_;
            mustRun({"ip", "-n", space, "addr", "add", address + "/30", "dev", device});
            // No segments larger than a packet: the shaping and the loss then act per packet,
            // as on a radio link, not on 64 KiB bursts.
            mustRun({"ip", "-n", space, "link", "set", device, "gso_max_size", "1500",
                     "gro_max_size", "1500"});
            mustRun({"ip", "-n", space, "link", "set", device, "up"});
            mustRun({"ip", "-n", space, "link", "set", "lo", "up"});
            shapeEnd(space, device, shape);
        }
    } catch (...) {
        remove();
        throw;
    }
}

void ShapedLink::shapeEnd(const std::string& space, const std::string& device,
                          const LinkShape& shape) {
    const std::string rate = number(shape.rateMbit) + "mbit";
    std::vector<std::string> netem = {"ip",
                                      "netns",
                                      "exec",
                                      space,
                                      "tc",
                                      "qdisc",
                                      "add",
                                      "dev",
                                      device,
                                      "root",
                                      "netem",
                                      "rate",
                                      rate,
                                      "delay",
                                      number(shape.delayMs) + "ms",
                                      number(shape.jitterMs) + "ms",
                                      "loss",
                                      number(shape.lossPercent) + "%"};
    std::string why;
    if (runProgram(netem, &why) == 0) {
        shaping_ = "netem rate " + rate + " delay " + number(shape.delayMs) + " ms ± " +
                   number(shape.jitterMs) + " ms loss " + number(shape.lossPercent) + " %";
        delayApplied_ = lossApplied_ = true;
        return;
    }
    // Without netem in the kernel: the rate through a token bucket (a burst of a few packets,
    // a queue of 50 ms), no delay, and the loss, where nftables is there, as a random drop of
    // arriving packets. Dropped where they arrive, not where they leave: a packet the sender's
    // own filter drops comes back to TCP as an error and is sent again at once, which is no loss.
    mustRun({"ip", "netns", "exec", space, "tc", "qdisc", "add", "dev", device, "root", "tbf",
             "rate", rate, "burst", "15kb", "latency", "50ms"});
    shaping_ = "tbf rate " + rate + " (netem unavailable: " + why.substr(0, why.find('\n')) +
               "), no delay";
    if (shape.lossPercent > 0) {
        const std::string table = "dlink";
        const auto inSpace = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"ip", "netns", "exec", space});
            return arguments;
        };
        std::string output;
        const bool made =
            runProgram(inSpace({"nft", "add", "table", "inet", table}), &output) == 0 &&
            runProgram(inSpace({"nft", "add", "chain", "inet", table, "in",
                                "{ type filter hook input priority 0 ; }"}),
                       &output) == 0 &&
            runProgram(inSpace({"nft", "add", "rule", "inet", table, "in", "iifname", device,
                                "numgen", "random", "mod", "100000", "lt",
                                std::to_string(std::lround(shape.lossPercent * 1000)), "drop"}),
                       &output) == 0;
        lossApplied_ = made;
        shaping_ += made ? ", loss " + number(shape.lossPercent) +
                               " % of arriving packets (nftables random drop)"
                         : ", no loss (nftables unavailable)";
    }
}

std::string ipProgram() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return "ip";
}

std::vector<std::string> ShapedLink::inHost(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{ipProgram(), "netns", "exec", hostNamespace_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> ShapedLink::inDevice(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{ipProgram(), "netns", "exec", deviceNamespace_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

void ShapedLink::remove() {
    // Deleting a namespace takes its end of the veth pair, and so the pair, with it.
    for (const auto& space : {hostNamespace_, deviceNamespace_}) {
        if (!space.empty()) runProgram({"ip", "netns", "delete", space});
    }
}

ShapedLink::~ShapedLink() { remove(); }

void ShapedLink::removeStale() {
    std::string list;
    if (runProgram({"ip", "netns", "list"}, &list) != 0) return;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPrefix, 0) != 0) continue;
        const pid_t owner = pid_t(std::atol(name.c_str() + std::string(kPrefix).size()));
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
            std::fprintf(stderr, "removing namespace %s left by a run that ended early\n",
                         name.c_str());
            runProgram({"ip", "netns", "delete", name});
        }
    }
}

}  // namespace deskling::bench
