// The tray on a real X server with a real tray host (trayer): the icon appears, and its
// menu, clicked with xdotool, starts sharing, stops it and quits.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <optional>

namespace {

// Hangs are bounded; nothing here asserts on how long anything takes.
constexpr int patienceMs = 30'000;

bool trayHostPresent(const QByteArray& display) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    bool owned = false;
    if (atom) {
        auto* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        free(owner);
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

bool waitUntil(const std::function<bool()>& condition) {
    for (int waited = 0; waited < patienceMs; waited += 50) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

struct MenuEntry {
    QPoint centre;
    bool enabled = false;
};

// The application under test, with the lines it reports.
class Driver {
public:
    explicit Driver(QProcess& process) : process_(process) {}

    // The next line that starts with `prefix`, skipping others.
    std::optional<QString> expect(const QString& prefix) {
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                std::fprintf(stderr, "driver: %s\n", qPrintable(line));
                if (line.startsWith(prefix)) return line;
            }
            if (!process_.waitForReadyRead(patienceMs)) return std::nullopt;
        }
    }

private:
    QProcess& process_;
};

std::map<QString, MenuEntry> parseMenu(const QString& line, QString* window) {
    std::map<QString, MenuEntry> entries;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() > 1) *window = parts[1];
    for (int i = 2; i < parts.size(); ++i) {
        const QStringList fields = parts[i].split(QLatin1Char('|'));
        if (fields.size() != 4) continue;
        QString text = fields[0];
        entries[text.replace(QLatin1Char('_'), QLatin1Char(' '))] = {
            QPoint(fields[1].toInt(), fields[2].toInt()), fields[3] == QLatin1String("1")};
    }
    return entries;
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(patienceMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool clickAt(QPoint point, const QString& button) {
    return run(QStringLiteral("xdotool"),
               QStringList() << QStringLiteral("mousemove") << QString::number(point.x())
                             << QString::number(point.y()) << QStringLiteral("click") << button);
}

bool viewable(const QString& window) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    return info.waitForFinished(patienceMs) &&
           QString::fromUtf8(info.readAllStandardOutput()).contains(QLatin1String("IsViewable"));
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = qgetenv("DISPLAY");
        if (display_.isEmpty()) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        for (const char* tool : {"trayer", "xdotool", "xwininfo"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_FALSE(trayHostPresent(display_)) << "another tray host runs on " << display_.data();
        trayer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer_.start(QStringLiteral("trayer"), QStringList() << "--edge"
                                                              << "top"
                                                              << "--align"
                                                              << "right"
                                                              << "--height"
                                                              << "24"
                                                              << "--widthtype"
                                                              << "request"
                                                              << "--SetDockType"
                                                              << "true");
        ASSERT_TRUE(trayer_.waitForStarted(patienceMs));
        ASSERT_TRUE(waitUntil([&] { return trayHostPresent(display_); }));
    }

    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(patienceMs);
        }
        if (trayer_.state() != QProcess::NotRunning) {
            trayer_.terminate();
            if (!trayer_.waitForFinished(patienceMs)) {
                trayer_.kill();
                trayer_.waitForFinished(patienceMs);
            }
        }
    }

    void startApplication() {
        ASSERT_TRUE(home_.isValid());
        const QString config = home_.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/deskling-host"));
        // Sharing waits for the menu, and the window does not open by itself.
        QFile defaults(config + QStringLiteral("/deskling-host/user-defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"Ferrowick.startSharingAutomatically":false,)"
                       R"("Ferrowick.launchAtLogin":false,"Ferrowick.loginItemConfigured":true,)"
                       R"("Ferrowick.hasShownSetup":true})");
        defaults.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        // No session bus: the pairing code goes to the private file under this home, and
        // the tray is the X tray host's.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/deskling-test-bus"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The window is drawn without OpenGL: Mesa's software renderer keeps a few bytes to
        // the end, which the leak check of sanitizer builds would count against the program.
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        app_.setProcessEnvironment(environment);
        app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QDir().mkpath(QStringLiteral(DESKLING_UI_ARTIFACTS));
        app_.start(QStringLiteral(DESKLING_TRAY_DRIVER), {QStringLiteral(DESKLING_UI_ARTIFACTS)});
        ASSERT_TRUE(app_.waitForStarted(patienceMs));
    }

    // Opens the menu with `button` on the icon and returns its entries once it is on screen.
    std::map<QString, MenuEntry> openMenu(Driver& driver, QPoint icon, const char* button) {
        EXPECT_TRUE(clickAt(icon, QString::fromLatin1(button)));
        auto line = driver.expect(QStringLiteral("menu "));
        if (!line) return {};
        QString window;
        auto entries = parseMenu(*line, &window);
        EXPECT_TRUE(waitUntil([&] { return viewable(window); }));
        return entries;
    }

    void choose(const MenuEntry& entry) {
        EXPECT_TRUE(entry.enabled);
        EXPECT_TRUE(clickAt(entry.centre, QStringLiteral("1")));
    }

    QByteArray display_;
    QProcess trayer_;
    QProcess app_;
    QTemporaryDir home_;
};

TEST_F(TrayTest, TheIconAppearsAndItsMenuStartsStopsAndQuits) {
    startApplication();
    Driver driver(app_);
    auto tray = driver.expect(QStringLiteral("tray "));
    ASSERT_TRUE(tray) << "the tray icon never got a place on the screen";
    const QStringList place = tray->split(QLatin1Char(' '));
    ASSERT_EQ(place.size(), 5);
    const QRect iconRect(place[1].toInt(), place[2].toInt(), place[3].toInt(), place[4].toInt());
    ASSERT_FALSE(iconRect.isEmpty());
    // Inside trayer's bar at the top of the screen.
    EXPECT_LT(iconRect.top(), 24);
    const QPoint icon = iconRect.center();

    auto menu = openMenu(driver, icon, "3");
    ASSERT_TRUE(menu.count(QStringLiteral("Sharing is off")));
    EXPECT_FALSE(menu[QStringLiteral("Sharing is off")].enabled);
    ASSERT_TRUE(menu.count(QStringLiteral("Start sharing")));
    choose(menu[QStringLiteral("Start sharing")]);
    EXPECT_TRUE(driver.expect(QStringLiteral("window shown")));
    ASSERT_EQ(driver.expect(QStringLiteral("sharing ")), QStringLiteral("sharing 1"));

    // A left click opens the same menu.
    menu = openMenu(driver, icon, "1");
    ASSERT_TRUE(menu.count(QStringLiteral("Ready for your iPhone")));
    ASSERT_TRUE(menu.count(QStringLiteral("Stop sharing")));
    choose(menu[QStringLiteral("Stop sharing")]);
    ASSERT_EQ(driver.expect(QStringLiteral("sharing ")), QStringLiteral("sharing 0"));

    menu = openMenu(driver, icon, "3");
    ASSERT_TRUE(menu.count(QStringLiteral("Quit Deskling Host")));
    choose(menu[QStringLiteral("Quit Deskling Host")]);
    ASSERT_TRUE(app_.waitForFinished(patienceMs));
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
