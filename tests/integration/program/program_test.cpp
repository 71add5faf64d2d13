// The built deskling-host against the real services scripts/test starts: the X server on
// $DISPLAY, Avahi on the system bus, gnome-keyring on the session bus.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "host_process.h"
#include "pseudo_terminal.h"
#include "terminal_image.h"

namespace deskling::testing {
namespace {

using nlohmann::json;

bool sharingWithPort(const json& state) {
    return state["sharing"] == true && state["port"].is_number_integer();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X server: DISPLAY is not set (scripts/test starts Xvfb)";
        }
    }

    ProgramHome home;
};

TEST_F(ProgramTest, HeadlessJsonSharesAndStopsCleanlyOnTermination) {
    HostProcess host({"--headless", "--json"}, home.environment());
    const auto shared = host.waitForJson(sharingWithPort);
    ASSERT_TRUE(shared) << host.standardError();
    for (const char* key : {"status", "sharing", "starting", "connected", "code", "port",
                            "serviceName", "hostID", "peerName", "receivedInputCount",
                            "screenPermission", "inputPermission", "keyring", "qrPayload"}) {
        EXPECT_TRUE(shared->contains(key)) << key;
    }
    EXPECT_EQ((*shared)["status"],
              "Scan the QR in Deskling on your iPhone, or enter the code below.");
    EXPECT_TRUE((*shared)["code"].is_string());
    EXPECT_FALSE((*shared)["hostID"].get<std::string>().empty());
    EXPECT_EQ((*shared)["keyring"], "Secret Service (default collection)");
    EXPECT_EQ((*shared)["display"], qgetenv("DISPLAY").toStdString());
    EXPECT_EQ((*shared)["addresses"].back(), "127.0.0.1");
    // Every line is a new state: the permission poll's assignments repeat nothing.
    for (std::size_t i = 1; i < host.lines().size(); ++i) {
        EXPECT_NE(host.lines()[i], host.lines()[i - 1]);
    }

    // The port takes connections on loopback.
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", (*shared)["port"].get<quint16>());
    EXPECT_TRUE(socket.waitForConnected(HostProcess::waitMilliseconds))
        << socket.errorString().toStdString();
    socket.abort();

    // With the service advertised, the QR payload follows.
    const auto advertised = host.waitForJson([](const json& state) {
        return state["serviceName"].is_string() && state["qrPayload"].is_string();
    });
    ASSERT_TRUE(advertised);
    EXPECT_TRUE((*advertised)["qrPayload"].get<std::string>().starts_with("ferrowick-pair:"));

    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(), 0) << host.standardError();
    const auto last = json::parse(host.lines().back(), nullptr, false);
    EXPECT_EQ(last["status"], "Sharing is off.");
    EXPECT_EQ(last["sharing"], false);
    EXPECT_TRUE(last["code"].is_null());
    EXPECT_TRUE(last["port"].is_null());
}

TEST_F(ProgramTest, ASecondLaunchForTheSameUserIsRefusedAndTheFirstKeepsRunning) {
    HostProcess first({"--headless", "--json"}, home.environment());
    ASSERT_TRUE(first.waitForJson(sharingWithPort)) << first.standardError();

    for (const QStringList& arguments :
         {QStringList{"--headless"}, QStringList{"--headless", "--json"},
          QStringList{"--reset-pairing"}}) {
        const RunResult second = runToEnd(arguments, home.environment());
        EXPECT_EQ(second.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(second.error.starts_with("Deskling Host is already running.\n"))
            << second.error;
        EXPECT_EQ(second.output, "");
    }
    // The first one heard of them and still shares.
    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_TRUE(contains(first.standardError(), "Another launch of Deskling Host was refused"))
        << first.standardError();
    EXPECT_TRUE(contains(first.lines().back(), "Sharing is off."));
}

TEST_F(ProgramTest, WithNoOptionTheDesktopProgramTakesOverAndLogsInAsTheProgramTheUserRan) {
    QProcessEnvironment environment = home.environment();
    // Drawn without OpenGL: Mesa's software renderer keeps a few bytes to the end, which the
    // leak check of sanitizer builds would count against the program.
    environment.insert("QT_QUICK_BACKEND", "software");
    HostProcess desktop({}, environment);
    const QString entry = home.path() + "/home/.config/autostart/deskling-host.desktop";
    // The first launch registers the login item; waiting for it also waits for the handover.
    for (int i = 0; i < 300 && !QFile::exists(entry); ++i) QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(entry)) << desktop.standardError();
    const auto running =
        std::filesystem::read_symlink("/proc/" + std::to_string(desktop.pid()) + "/exe");
    EXPECT_EQ(running.parent_path().filename(), "deskling-host") << running;
    EXPECT_EQ(running.filename(), "deskling-host") << "one program name in process lists";
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_TRUE(contains(text, "\nExec=" + hostProgram().toStdString() + " --autostart\n")) << text;
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.finish(), 0) << desktop.standardError();
}

// What an X tool prints, trimmed; empty when it fails.
QString xTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed().section('\n', 0, 0);
}

QString waitForXTool(const QString& program, const QStringList& arguments,
                     const std::function<bool(const QString&)>& until) {
    QString output;
    for (int i = 0; i < 100; ++i) {
        output = xTool(program, arguments);
        if (until(output)) break;
        QThread::msleep(100);
    }
    return output;
}

TEST_F(ProgramTest, ASecondLaunchWithItsStartupIDTakesTheFocusBackToTheWindow) {
    QProcessEnvironment environment = home.environment();
    environment.insert("QT_QUICK_BACKEND", "software");
    HostProcess desktop({}, environment);
    // The first run shows the window.
    const QString window = waitForXTool(
        "xdotool", {"search", "--onlyvisible", "--pid", QString::number(desktop.pid())},
        [](const QString& found) { return !found.isEmpty(); });
    ASSERT_FALSE(window.isEmpty()) << desktop.standardError();
    // Another program takes the focus (the test X server has no window manager).
    QProcess thief;
    thief.start("xmessage", {"-title", "deskling-focus-thief", "focus"});
    ASSERT_TRUE(thief.waitForStarted());
    const QString other =
        waitForXTool("xdotool", {"search", "--onlyvisible", "--name", "^deskling-focus-thief$"},
                     [](const QString& found) { return !found.isEmpty(); });
    ASSERT_FALSE(other.isEmpty());
    xTool("xdotool", {"windowfocus", "--sync", other});
    ASSERT_EQ(xTool("xdotool", {"getwindowfocus"}), other);

    QProcessEnvironment launcher = environment;
    launcher.insert("DESKTOP_STARTUP_ID", "deskling-test-launch");
    const RunResult second = runToEnd({}, launcher);
    EXPECT_EQ(second.exitCode, 1) << second.error;
    EXPECT_EQ(waitForXTool("xdotool", {"getwindowfocus"},
                           [&](const QString& focus) { return focus == window; }),
              window);
    thief.kill();
    thief.waitForFinished();
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.finish(), 0) << desktop.standardError();
}

TEST_F(ProgramTest, AnUnreachableDisplayIsOneClearSentenceAndStatusOne) {
    for (const char* display : {"", ":4242"}) {
        QProcessEnvironment environment = home.environment();
        if (*display == '\0') {
            environment.remove("DISPLAY");
        } else {
            environment.insert("DISPLAY", display);
        }
        const RunResult run = runToEnd({"--headless", "--json"}, environment);
        EXPECT_EQ(run.exitCode, 1) << display;
        EXPECT_EQ(run.output, "") << display;
        EXPECT_TRUE(contains(run.error, "--virtual-display 1920x1080")) << run.error;
        EXPECT_TRUE(contains(
            run.error, *display ? "Cannot connect to the X display :4242." : "No X display is set"))
            << run.error;
    }
}

TEST_F(ProgramTest, AHomeWhereNothingCanBeWrittenIsOneClearSentenceAndStatusOne) {
    // A file where the home folder should be: refused even for root, who may write anywhere.
    QFile blocker(home.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment environment = home.environment();
    environment.insert("HOME", blocker.fileName());
    environment.remove("XDG_CONFIG_HOME");
    environment.remove("XDG_DATA_HOME");
    for (const QStringList& arguments :
         {QStringList{"--headless"}, QStringList{"--reset-pairing"}}) {
        const RunResult run = runToEnd(arguments, environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.error, "Deskling Host cannot save its settings in " +
                                 blocker.fileName().toStdString() +
                                 "/.config/deskling-host (Not a directory). Run it with a "
                                 "writable home folder (HOME, or XDG_CONFIG_HOME and "
                                 "XDG_DATA_HOME).\n");
    }
}

TEST_F(ProgramTest, AWrongOptionIsOneLineAndStatusTwo) {
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--virtual-display", "800"},
          QStringList{"--virtual-display"}, QStringList{"--json"}, QStringList{"now"}}) {
        const RunResult run = runToEnd(arguments, home.environment());
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.error.starts_with("deskling-host: ")) << run.error;
        EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
        EXPECT_EQ(run.output, "");
    }
    const RunResult help = runToEnd({"--help"}, home.environment());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: deskling-host"));
    const RunResult version = runToEnd({"--version"}, home.environment());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "deskling-host " DESKLING_HOST_VERSION "\n");
}

TEST_F(ProgramTest, AWaylandSessionWithNeitherGnomeNorWlrootsIsOneClearSentenceAndStatusOne) {
    // Declared by the session, or only seen in WAYLAND_DISPLAY; no compositor answers, and the
    // X server of the test is reachable all the same, as XWayland would be.
    for (const auto& [type, wayland] : {std::pair{"wayland", ""}, std::pair{"", "wayland-0"},
                                        std::pair{"wayland", "wayland-1"}}) {
        QProcessEnvironment environment = home.environment();
        if (*type != '\0')
            environment.insert("XDG_SESSION_TYPE", type);
        else
            environment.remove("XDG_SESSION_TYPE");
        if (*wayland != '\0') environment.insert("WAYLAND_DISPLAY", wayland);
        const RunResult run = runToEnd({"--headless", "--json"}, environment);
        EXPECT_EQ(run.exitCode, 1) << type << " " << wayland;
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(contains(run.error,
                             "This Wayland session offers neither GNOME’s remote "
                             "desktop service nor the wlroots screen-copy protocol"))
            << run.error;
    }
    QProcessEnvironment x11 = home.environment();
    x11.insert("XDG_SESSION_TYPE", "x11");
    x11.insert("WAYLAND_DISPLAY", "wayland-0");  // a nested compositor inside an X11 session
    HostProcess host({"--headless", "--json"}, x11);
    EXPECT_TRUE(host.waitForJson(sharingWithPort)) << host.standardError();
}

TEST_F(ProgramTest, AVirtualDisplayWorksWithoutDisplayAndEndsWithTheHost) {
    QProcessEnvironment environment = home.environment();
    environment.remove("DISPLAY");
    // Even inside a Wayland session: the virtual display is an X server of the host's own.
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    HostProcess host({"--headless", "--json", "--virtual-display", "800x600"}, environment);
    const auto shared = host.waitForJson(sharingWithPort);
    ASSERT_TRUE(shared) << host.standardError();
    const std::string display = (*shared)["display"];
    ASSERT_TRUE(display.starts_with(":"));
    EXPECT_EQ((*shared)["desktop"], "X11");
    EXPECT_EQ((*shared)["screenPermission"], true);

    // Only with the host's cookie: the display admits no one else.
    const QString authority = home.path() + "/runtime/deskling-host/Xauthority";
    QProcess info;
    QProcessEnvironment withCookie = environment;
    withCookie.insert("XAUTHORITY", authority);
    info.setProcessEnvironment(withCookie);
    info.start("xdpyinfo", {"-display", QString::fromStdString(display)});
    ASSERT_TRUE(info.waitForFinished(HostProcess::waitMilliseconds));
    EXPECT_EQ(info.exitCode(), 0);
    EXPECT_TRUE(
        contains(info.readAllStandardOutput().toStdString(), "dimensions:    800x600 pixels"));

    // Ctrl+C: the host stops sharing, then the display goes with it.
    host.signal(SIGINT);
    EXPECT_EQ(host.finish(), 0) << host.standardError();
    EXPECT_TRUE(contains(host.lines().back(), "Sharing is off."));
    info.start("xdpyinfo", {"-display", QString::fromStdString(display)});
    ASSERT_TRUE(info.waitForFinished(HostProcess::waitMilliseconds));
    EXPECT_NE(info.exitCode(), 0) << "the virtual display is still there";
    EXPECT_FALSE(QFile::exists(authority));
}

TEST_F(ProgramTest, ARestartKeepsCodeAndIdentityAndResetPairingReplacesTheCode) {
    const auto sharedState = [this] {
        HostProcess host({"--headless", "--json"}, home.environment());
        auto state = host.waitForJson(sharingWithPort);
        host.signal(SIGTERM);
        EXPECT_EQ(host.finish(), 0);
        return state.value_or(json::object());
    };
    const json first = sharedState();
    ASSERT_TRUE(first["code"].is_string());
    const json again = sharedState();
    EXPECT_EQ(again["code"], first["code"]);
    EXPECT_EQ(again["hostID"], first["hostID"]);

    const RunResult reset = runToEnd({"--reset-pairing"}, home.environment());
    EXPECT_EQ(reset.exitCode, 0) << reset.error;
    EXPECT_TRUE(contains(reset.output, "every device must pair again")) << reset.output;

    const json renewed = sharedState();
    ASSERT_TRUE(renewed["code"].is_string());
    EXPECT_NE(renewed["code"], first["code"]);
    EXPECT_EQ(renewed["hostID"], first["hostID"]);
}

TEST_F(ProgramTest, ShowPairingAsksTheRunningHostForItsCodeAndQr) {
    const RunResult alone = runToEnd({"--show-pairing"}, home.environment());
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(contains(alone.error, "Deskling Host is not running")) << alone.error;
    EXPECT_EQ(alone.output, "");

    HostProcess host({"--headless", "--json"}, home.environment());
    const auto advertised = host.waitForJson(
        [](const json& state) { return sharingWithPort(state) && state["qrPayload"].is_string(); });
    ASSERT_TRUE(advertised) << host.standardError();
    const RunResult asked = runToEnd({"--show-pairing"}, home.environment());
    EXPECT_EQ(asked.exitCode, 0) << asked.error;
    EXPECT_TRUE(
        contains(asked.output, "Pairing code: " + (*advertised)["code"].get<std::string>() + "\n"))
        << asked.output;
    EXPECT_TRUE(contains(asked.output,
                         "QR payload: " + (*advertised)["qrPayload"].get<std::string>() + "\n"))
        << asked.output;
    // Asking is not a second launch: the host goes on without a note.
    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(contains(host.standardError(), "Another launch")) << host.standardError();
}

TEST_F(ProgramTest, UnderTheJournalErrorLinesCarryTheErrorPriority) {
    // The journal hands a service its stream and names it in $JOURNAL_STREAM ("device:inode");
    // a file of the test's own plays that stream.
    const QString errors = home.path() + "/stderr";
    QFile(errors).open(QIODevice::WriteOnly);
    struct stat info {};
    ASSERT_EQ(::stat(errors.toLocal8Bit().constData(), &info), 0);
    const QString journalStream = QString("%1:%2").arg(info.st_dev).arg(info.st_ino);
    struct Case {
        QString stream;
        std::string expected;
    };
    const Case cases[] = {
        {journalStream, "<3>Deskling Host is not running"},
        {QString("%1:%2").arg(info.st_dev).arg(info.st_ino + 1), "Deskling Host is not running"},
        {"garbage", "Deskling Host is not running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream.toStdString());
        QProcessEnvironment environment = home.environment();
        environment.insert("JOURNAL_STREAM", c.stream);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(errors, QIODevice::Truncate);
        process.start(hostProgram(), {"--show-pairing"});
        ASSERT_TRUE(process.waitForFinished(HostProcess::waitMilliseconds));
        EXPECT_EQ(process.exitCode(), 1);
        QFile written(errors);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const std::string text = written.readAll().toStdString();
        EXPECT_TRUE(text.starts_with(c.expected)) << text;
        // One prefix a line, none inside it.
        EXPECT_EQ(text.find("<3>", 1), std::string::npos) << text;
    }
}

TEST_F(ProgramTest, UnderTheJournalTheOutputCarriesPrioritiesAndNeverThePairingCode) {
    const QString output = home.path() + "/stdout";
    QFile(output).open(QIODevice::WriteOnly);
    struct stat info {};
    ASSERT_EQ(::stat(output.toLocal8Bit().constData(), &info), 0);
    QProcessEnvironment environment = home.environment();
    environment.insert("JOURNAL_STREAM", QString("%1:%2").arg(info.st_dev).arg(info.st_ino));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setStandardOutputFile(output);
    host.start(hostProgram(), {"--headless"});
    ASSERT_TRUE(host.waitForStarted(HostProcess::waitMilliseconds));
    // The running host still tells its own user the code when asked.
    std::string code;
    for (int i = 0; i < 300 && code.empty(); ++i) {
        QThread::msleep(100);
        const RunResult asked = runToEnd({"--show-pairing"}, home.environment());
        if (asked.exitCode == 0) code = asked.output.substr(0, asked.output.find('\n'));
    }
    ASSERT_TRUE(code.starts_with("Pairing code: ")) << code;
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(HostProcess::waitMilliseconds));
    EXPECT_EQ(host.exitCode(), 0);

    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const std::string text = written.readAll().toStdString();
    EXPECT_FALSE(contains(text, code.substr(14))) << text;
    EXPECT_FALSE(contains(text, "ferrowick-pair:")) << text;
    EXPECT_TRUE(contains(text, "<6>Pairing code: not written to the log")) << text;
    EXPECT_TRUE(contains(text, "<6>Status: Sharing is off.\n")) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<5>") || line.starts_with("<4>"))
            << line;
    }
}

// The art lines that follow "QR payload: ..." in human output, and the payload.
struct ShownQr {
    std::string payload;
    std::vector<std::string> art;
    std::vector<std::string> after;  // the line or two after the payload line
};

ShownQr shownQr(const std::vector<std::string>& lines) {
    ShownQr shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("QR payload: ")) continue;
        shown.payload = lines[i].substr(std::string("QR payload: ").size());
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (shown.after.size() < 2) shown.after.push_back(lines[j]);
            if (!contains(lines[j], "\u2588")) break;
            shown.art.push_back(lines[j]);
        }
        break;
    }
    return shown;
}

std::vector<std::string> splitLines(const std::string& text);

// Whether terminal output holds the whole QR, or what is said in its place. QR sides are odd,
// so the art ends with two lines of nothing but light quiet zone; inside the symbol every pair
// of rows crosses a dark module of the timing pattern or a finder.
bool qrShown(const std::string& text) {
    const auto payload = text.find("QR payload: ");
    if (payload == std::string::npos) return false;
    const ShownQr shown = shownQr(splitLines(text.substr(payload)));
    if (!shown.after.empty() && shown.after[0].starts_with("(The terminal is narrower")) {
        return true;
    }
    const auto quiet = [](const std::string& line) {
        return line.find(' ') == std::string::npos && line.find("\u2580") == std::string::npos &&
               line.find("\u2584") == std::string::npos;
    };
    const std::size_t n = shown.art.size();
    return n > 4 && quiet(shown.art[n - 1]) && quiet(shown.art[n - 2]) && !quiet(shown.art[n - 3]);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(ProgramTest, HumanOutputTellsHowToConnectAndItsQrReadsBack) {
    if (!haveQrDecoder()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    HostProcess host({"--headless"}, home.environment());
    // The QR comes once the service is advertised, after the code and the address.
    const auto art = host.waitForLine(
        [](const std::string& line) { return line.starts_with("\u2588\u2588\u2588\u2588 "); });
    ASSERT_TRUE(art) << host.standardError();
    // The whole QR is written before the loop takes the signal.
    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(), 0);

    const auto& lines = host.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Deskling Host " DESKLING_HOST_VERSION
                                     ", headless, sharing the X display "));
    EXPECT_EQ(lines[1], "Keyring: Secret Service (default collection)");
    const auto has = [&lines](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    };
    EXPECT_TRUE(has("Pairing code: "));
    EXPECT_TRUE(has("Connect by address: "));
    EXPECT_TRUE(has("Service name: "));
    EXPECT_EQ(lines.back(), "Status: Sharing is off.");

    // Not a terminal: plain characters, drawn for the usual dark terminal.
    const ShownQr shown = shownQr(lines);
    ASSERT_FALSE(shown.art.empty());
    EXPECT_TRUE(shown.payload.starts_with("ferrowick-pair:"));
    QTemporaryDir images;
    const QString image = images.filePath("dark.pgm");
    ASSERT_TRUE(writeTerminalImage(shown.art, TerminalTheme::dark, image));
    EXPECT_EQ(decodeQr(image), shown.payload);
}

TEST_F(ProgramTest, OnATerminalTheQrReadsBackOnAnyThemeOrGivesWayToThePayload) {
    if (!haveQrDecoder()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    for (const int columns : {100, 40}) {
        PseudoTerminal terminal(columns, 50);
        ASSERT_TRUE(terminal.ok());
        QProcess host;
        host.setProcessEnvironment(home.environment());
        host.setStandardOutputFile(terminal.path());
        host.start(hostProgram(), {"--headless"});
        ASSERT_TRUE(host.waitForStarted());
        const std::string text = terminal.readUntil(qrShown);
        ::kill(static_cast<pid_t>(host.processId()), SIGTERM);
        ASSERT_TRUE(host.waitForFinished(HostProcess::waitMilliseconds));
        EXPECT_EQ(host.exitCode(), 0);

        const ShownQr shown = shownQr(splitLines(text));
        ASSERT_FALSE(shown.payload.empty()) << text;
        if (columns == 40) {
            EXPECT_TRUE(shown.art.empty());
            ASSERT_FALSE(shown.after.empty());
            EXPECT_TRUE(shown.after[0].starts_with("(The terminal is narrower than the QR"));
            continue;
        }
        ASSERT_FALSE(shown.art.empty()) << text;
        QTemporaryDir images;
        for (const TerminalTheme theme : {TerminalTheme::dark, TerminalTheme::light}) {
            const QString image = images.filePath("terminal.pgm");
            ASSERT_TRUE(writeTerminalImage(shown.art, theme, image));
            EXPECT_EQ(decodeQr(image), shown.payload)
                << (theme == TerminalTheme::dark ? "dark" : "light") << " theme";
        }
    }
}

}  // namespace
}  // namespace deskling::testing
