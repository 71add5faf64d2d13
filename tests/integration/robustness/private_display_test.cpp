// The built deskling-host against the other accounts of the same computer: its virtual display
// lets in only the host and what it starts, and the host itself cannot be read by others.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "fault_fixture.h"

namespace deskling::robustness {
namespace {

using testing::ChildProcess;

namespace fs = std::filesystem;

constexpr const char* asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
constexpr const char* launcherVariable = "DESKLING_HOST_LAUNCHER";

struct Shell {
    int status = -1;
    std::string output;  // standard output and error
};

// Runs `command` with /bin/sh, bounded by timeout(1).
Shell shell(const std::string& command) {
    Shell result;
    FILE* pipe = ::popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        result.output += buffer.data();
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pid of `parent`'s child running `command`, or -1.
pid_t childNamed(pid_t parent, const std::string& command) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream stat(fileText(entry.path() / "stat"));
        std::string pid, comm, state;
        pid_t ppid = 0;
        stat >> pid >> comm >> state >> ppid;
        if (ppid == parent && comm == "(" + command + ")") return std::stoi(pid);
    }
    return -1;
}

// "--headless --json --virtual-display WxH" as a throwaway user, without a display of its own.
class PrivateDisplayTest : public FaultFixture {
protected:
    void SetUp() override {
        FaultFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: clients and a host as another user";
    }

    std::unique_ptr<ChildProcess> startHost(
        std::map<std::string, std::optional<std::string>> extra = {},
        const std::string& prefix = "") {
        auto environment = user.environment();
        environment["DISPLAY"] = std::nullopt;
        environment["XAUTHORITY"] = std::nullopt;
        for (const auto& [variable, value] : extra) environment[variable] = value;
        std::vector<std::string> arguments{DESKLING_HOST_PROGRAM, "--headless", "--json",
                                           "--virtual-display", "640x480"};
        if (!prefix.empty()) {
            std::istringstream words(prefix);
            arguments.insert(arguments.begin(), std::istream_iterator<std::string>(words),
                             std::istream_iterator<std::string>());
            arguments[0] = "/usr/bin/" + arguments[0];
        }
        return std::make_unique<ChildProcess>(arguments, environment);
    }

    // The state once sharing with a port and code; null when it never came.
    static nlohmann::json shared(ChildProcess& host) {
        const auto found = host.waitFor(
            [](const nlohmann::json& state) {
                return state.value("sharing", false) && state["port"].is_number() &&
                       state["code"].is_string();
            },
            30);
        return found ? host.objects().at(*found) : nlohmann::json();
    }

    [[nodiscard]] fs::path authority() const {
        return user.root() / "runtime" / "deskling-host" / "Xauthority";
    }
};

TEST_F(PrivateDisplayTest, AnotherUserIsRefusedWhileTheHostStreamsAndInjects) {
    auto host = startHost();
    const auto state = shared(*host);
    ASSERT_FALSE(state.is_null()) << host->standardError();
    const std::string display = state["display"];

    // Another account on the machine cannot open the display; the test's own cookie-less
    // client, root though it is, neither.
    const Shell stranger = shell(asNobody + std::string("xdpyinfo -display ") + display);
    EXPECT_NE(stranger.status, 0) << stranger.output;
    EXPECT_NE(stranger.output.find("unable to open display"), std::string::npos) << stranger.output;
    EXPECT_NE(shell("env XAUTHORITY=/dev/null xdpyinfo -display " + display).status, 0);

    // The cookie is 16 random bytes in a file only the user may read, and in no command line.
    struct stat info {};
    ASSERT_EQ(::stat(authority().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string entry = fileText(authority());
    ASSERT_GT(entry.size(), 16u);
    const std::string cookie = entry.substr(entry.size() - 16);
    for (const pid_t pid : {host->pid(), childNamed(host->pid(), "Xvfb")}) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(fileText("/proc/" + std::to_string(pid) + "/cmdline").find(cookie),
                  std::string::npos);
    }

    // The host's own connections hold the cookie: a device gets frames and moves the pointer.
    const std::string withCookie =
        "env DISPLAY=" + display + " XAUTHORITY=" + authority().string() + " ";
    const auto pointer = [&] {
        return shell(withCookie + "xdotool getmouselocation --shell").output;
    };
    const std::string before = pointer();
    ASSERT_NE(before.find("X="), std::string::npos) << before;
    const fs::path script = user.root() / "input.jsonl";
    std::ofstream(script) << R"({"action":"move","x":40,"y":30})"
                          << "\n";
    ChildProcess device({DESKLING_DEVICE_PROGRAM, "--json", "--host", "127.0.0.1", "--port",
                         std::to_string(state["port"].get<int>()), "--code", state["code"],
                         "--input", script.string(), "--seconds", "30"});
    EXPECT_TRUE(
        device.waitFor([](const nlohmann::json& e) { return e.value("event", "") == "frame"; }, 20))
        << device.standardError();
    std::string after = before;
    for (int i = 0; i < 100 && after == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = pointer();
    }
    EXPECT_NE(after, before) << "the device's move did not reach the display";
    device.signal(SIGINT);
    device.wait(20);

    EXPECT_TRUE(host->signal(SIGTERM));
    EXPECT_EQ(host->wait(20), 0) << host->standardError();
    EXPECT_FALSE(fs::exists(authority())) << "the cookie outlives its display";
}

TEST_F(PrivateDisplayTest, TheHostCannotBeReadByTheUsersOtherProgramsNorPassOnTheLauncher) {
    // The host as an ordinary user (nobody), so that its other programs are not root, and told
    // of a launcher as the desktop program is.
    for (const auto& entry : fs::recursive_directory_iterator(user.root())) {
        ::lchown(entry.path().c_str(), 65534, 65534);
    }
    ::chown(user.root().c_str(), 65534, 65534);
    auto host = startHost({{launcherVariable, "/opt/deskling/bin/deskling-host"},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                          asNobody);
    ASSERT_FALSE(shared(*host).is_null()) << host->standardError();
    const std::string proc = "/proc/" + std::to_string(host->pid());

    // Another program of the same user can neither read its memory nor its environment.
    const Shell environment = shell(asNobody + std::string("cat ") + proc + "/environ");
    EXPECT_NE(environment.status, 0) << "the host's environment was readable";
    struct stat info {};
    ASSERT_EQ(::stat((proc + "/environ").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the kernel gives an undumpable process's files to root";

    // What it starts does not inherit the launcher.
    const pid_t server = childNamed(host->pid(), "Xvfb");
    ASSERT_GT(server, 0);
    const std::string serverEnvironment = fileText("/proc/" + std::to_string(server) + "/environ");
    ASSERT_NE(serverEnvironment.find("HOME="), std::string::npos) << "environ unread";
    EXPECT_EQ(serverEnvironment.find(launcherVariable), std::string::npos);

    EXPECT_TRUE(host->signal(SIGTERM));
    EXPECT_EQ(host->wait(20), 0) << host->standardError();
}

}  // namespace
}  // namespace deskling::robustness
