#include "kwin_script.h"

#include "platform/kwin/kwin_connection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace deskling::kwin_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a command prints, with its exit status.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

void installDesktopFile(const fs::path& dataHome, const std::string& exec,
                        const std::string& name) {
    const fs::path folder = dataHome / "applications";
    fs::create_directories(folder);
    const std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + name +
                             "\nNoDisplay=true\nExec=" + exec + "\n" +
                             "X-KDE-Wayland-Interfaces=" + platform::kwin::kFakeInputInterface +
                             "," + platform::kwin::kKeystateInterface + "," +
                             platform::kwin::kScreencastInterface + "\n";
    const fs::path file = folder / (name + ".desktop");
    if (readFile(file) == text) return;
    // Written beside and renamed: KWin notices changed desktop files by their folder's time.
    const fs::path written = folder / (name + ".new");
    std::ofstream(written) << text;
    fs::rename(written, file);
    // KWin looks at its desktop files again at most every 1.5 s.
    std::this_thread::sleep_for(2s);
}

std::optional<std::string> kwinScript(const std::string& expression) {
    static int serial = 0;
    const std::string name = "deskling-test-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++serial);
    const std::string marker = "DESKLING-TEST " + name + " ";
    const fs::path script = fs::temp_directory_path() / (name + ".js");
    std::ofstream(script) << "print(\"" << marker << "\" + (" << expression << "));\n";
    const std::string bus = quoted(env("DESKLING_KWIN_BUS_ADDRESS"));
    const std::string call = "gdbus call --address " + bus + " --dest org.kde.KWin ";
    run(call + "--object-path /Scripting --method org.kde.kwin.Scripting.loadScript " +
        quoted(script.string()) + " " + name + " >/dev/null 2>&1");
    run(call + "--object-path /Scripting --method org.kde.kwin.Scripting.start >/dev/null 2>&1");
    std::optional<std::string> found;
    for (int i = 0; i < 50 && !found; ++i) {
        const std::string log = readFile(env("DESKLING_KWIN_LOG"));
        const auto at = log.rfind(marker);
        if (at != std::string::npos) {
            const auto start = at + marker.size();
            found = log.substr(start, log.find('\n', start) - start);
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    run(call + "--object-path /Scripting --method org.kde.kwin.Scripting.unloadScript " + name +
        " >/dev/null 2>&1");
    fs::remove(script);
    return found;
}

std::optional<platform::EventPoint> kwinCursor() {
    const auto printed = kwinScript("workspace.cursorPos.x + \" \" + workspace.cursorPos.y");
    if (!printed) return std::nullopt;
    std::istringstream in(*printed);
    platform::EventPoint p;
    if (in >> p.x >> p.y) return p;
    return std::nullopt;
}

}  // namespace deskling::kwin_test
