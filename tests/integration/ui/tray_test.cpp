// The tray on a real X server, with real tray hosts: an XEmbed tray (trayer), clicked with
// xdotool, and a StatusNotifierItem panel (Debian's status-notifier-watcher and
// gtk-sni-tray-standalone) on the test session's bus, driven over the bus as a panel would. The
// icon opens the window on a left click and the menu on a right click, shows the state, and is
// adopted when the tray comes up after the host.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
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
    }

    void startTrayer() {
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
        for (QProcess* helper : {&trayer_, &panel_, &watcher_}) {
            if (helper->state() == QProcess::NotRunning) continue;
            helper->terminate();
            if (!helper->waitForFinished(patienceMs)) {
                helper->kill();
                helper->waitForFinished(patienceMs);
            }
        }
    }

    // The environment of everything the test starts: a home of its own, and no session bus
    // unless the test starts one.
    QProcessEnvironment environment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString config = home_.filePath(QStringLiteral("config"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           busAddress_.isEmpty()
                               ? QStringLiteral("unix:path=/nonexistent/deskling-test-bus")
                               : busAddress_);
        return environment;
    }

    // The test session's bus, with its keyring for the pairing code. The panel is on it only
    // while this test runs.
    void useSessionBus() {
        busAddress_ = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (busAddress_.isEmpty()) GTEST_SKIP() << "no session bus (scripts/test starts one)";
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, QStringLiteral("check"));
        ASSERT_FALSE(
            bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
            << "another StatusNotifierItem watcher runs on the session bus";
    }

    // A StatusNotifierItem panel on the test's bus: the watcher, and a panel that registers as
    // its host and shows the items at the top right of the screen.
    void startStatusNotifierPanel() {
        for (QProcess* helper : {&watcher_, &panel_}) {
            helper->setProcessEnvironment(environment());
            helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            helper->setStandardOutputFile(QProcess::nullDevice());
        }
        watcher_.start(QStringLiteral("status-notifier-watcher"), {});
        ASSERT_TRUE(watcher_.waitForStarted(patienceMs));
        panel_.start(QStringLiteral("gtk-sni-tray-standalone"),
                     {QStringLiteral("--top"), QStringLiteral("--end"), QStringLiteral("--size"),
                      QStringLiteral("24"), QStringLiteral("--color"), QStringLiteral("#303030")});
        ASSERT_TRUE(panel_.waitForStarted(patienceMs));
    }

    void startApplication() {
        ASSERT_TRUE(home_.isValid());
        // The tray's symbolic icons where an installed package puts them, so that the icon theme
        // knows them by name.
        const QString status = home_.filePath(QStringLiteral("data/icons/hicolor/scalable/status"));
        QDir().mkpath(status);
        const QString icons = QStringLiteral(DESKLING_SYMBOLIC_ICONS);
        for (const char* state : {"off", "connected"}) {
            const QString name = QStringLiteral("/com.deskling.host-%1-symbolic.svg").arg(state);
            QFile::copy(icons + name, status + name);
        }
        QFile::copy(icons + QStringLiteral("/com.deskling.host-symbolic.svg"),
                    status + QStringLiteral("/com.deskling.host-ready-symbolic.svg"));
        const QString config = home_.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/deskling-host"));
        // Sharing waits for the menu, and the window does not open by itself.
        QFile defaults(config + QStringLiteral("/deskling-host/user-defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"Ferrowick.startSharingAutomatically":false,)"
                       R"("Ferrowick.launchAtLogin":false,"Ferrowick.loginItemConfigured":true,)"
                       R"("Ferrowick.hasShownSetup":true})");
        defaults.close();

        // Without the test's bus, the pairing code goes to the private file under this home.
        QProcessEnvironment environment = this->environment();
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
    QString busAddress_;
    QProcess watcher_;
    QProcess panel_;
    QProcess app_;
    QTemporaryDir home_;
};

QRect trayPlace(const QString& line) {
    const QStringList place = line.split(QLatin1Char(' '));
    if (place.size() != 5) return {};
    return QRect(place[1].toInt(), place[2].toInt(), place[3].toInt(), place[4].toInt());
}

TEST_F(TrayTest, TheIconOpensTheWindowOnALeftClickAndItsMenuOnARightClick) {
    startTrayer();
    startApplication();
    Driver driver(app_);
    EXPECT_EQ(driver.expect(QStringLiteral("icon ")),
              QStringLiteral("icon Deskling Host \u2014 Sharing is off"));
    auto tray = driver.expect(QStringLiteral("tray "));
    ASSERT_TRUE(tray) << "the tray icon never got a place on the screen";
    const QRect iconRect = trayPlace(*tray);
    ASSERT_FALSE(iconRect.isEmpty());
    // Inside trayer's bar at the top of the screen.
    EXPECT_LT(iconRect.top(), 24);
    const QPoint icon = iconRect.center();

    EXPECT_TRUE(clickAt(icon, QStringLiteral("1")));
    EXPECT_TRUE(driver.expect(QStringLiteral("window shown")));

    auto menu = openMenu(driver, icon, "3");
    ASSERT_TRUE(menu.count(QStringLiteral("Sharing is off")));
    EXPECT_FALSE(menu[QStringLiteral("Sharing is off")].enabled);
    ASSERT_TRUE(menu.count(QStringLiteral("Start sharing")));
    EXPECT_FALSE(menu.count(QStringLiteral("Stop sharing")));
    choose(menu[QStringLiteral("Start sharing")]);
    ASSERT_EQ(driver.expect(QStringLiteral("sharing ")), QStringLiteral("sharing 1"));

    // The same menu, changed in place.
    menu = openMenu(driver, icon, "3");
    ASSERT_TRUE(menu.count(QStringLiteral("Ready for your iPhone")));
    EXPECT_FALSE(menu.count(QStringLiteral("Start sharing")));
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const auto& entry) {
        return entry.first.startsWith(QLatin1String("Pairing code: "));
    }));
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

TEST_F(TrayTest, AnXEmbedTrayThatComesUpAfterTheHostIsAdopted) {
    startApplication();
    Driver driver(app_);
    // No tray: the window is the application.
    EXPECT_TRUE(driver.expect(QStringLiteral("window shown")));
    startTrayer();
    EXPECT_TRUE(driver.expect(QStringLiteral("icon ")));
    auto tray = driver.expect(QStringLiteral("tray "));
    ASSERT_TRUE(tray) << "the tray that came up later got no icon";
    const QRect iconRect = trayPlace(*tray);
    ASSERT_FALSE(iconRect.isEmpty());
    auto menu = openMenu(driver, iconRect.center(), "3");
    ASSERT_TRUE(menu.count(QStringLiteral("Quit Deskling Host")));
    choose(menu[QStringLiteral("Quit Deskling Host")]);
    ASSERT_TRUE(app_.waitForFinished(patienceMs));
    EXPECT_EQ(app_.exitCode(), 0);
}

// The panel's side of a StatusNotifierItem: its properties and methods on the test's bus.
class StatusNotifierItem {
public:
    explicit StatusNotifierItem(QDBusConnection bus) : bus_(std::move(bus)) {}

    // The item the watcher knows, once one registered.
    bool find() {
        return waitUntil([&] {
            const QStringList items = get(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                          QStringLiteral("/StatusNotifierWatcher"),
                                          QStringLiteral("org.kde.StatusNotifierWatcher"),
                                          QStringLiteral("RegisteredStatusNotifierItems"))
                                          .toStringList();
            if (items.isEmpty()) return false;
            // "service/path", or the service alone with the usual path.
            const QString item = items.first();
            const qsizetype slash = item.indexOf(QLatin1Char('/'));
            service_ = slash < 0 ? item : item.left(slash);
            path_ = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
            return true;
        });
    }

    QVariant property(const QString& name) {
        return get(service_, path_, QStringLiteral("org.kde.StatusNotifierItem"), name);
    }

    // The tooltip's title.
    QString toolTip() {
        const QDBusArgument tip = qvariant_cast<QDBusArgument>(property(QStringLiteral("ToolTip")));
        QString icon, title, text;
        tip.beginStructure();
        tip >> icon;
        tip.beginArray();  // pixmaps: not read
        while (!tip.atEnd()) {
            tip.beginStructure();
            int width = 0, height = 0;
            QByteArray bytes;
            tip >> width >> height >> bytes;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return title;
    }

    bool call(const QString& method) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service_, path_, QStringLiteral("org.kde.StatusNotifierItem"), method);
        message << 0 << 0;
        return bus_.call(message, QDBus::Block, patienceMs).type() == QDBusMessage::ReplyMessage;
    }

    // The exported menu's entries by label: id and whether shown.
    std::map<QString, std::pair<int, bool>> menu() {
        menuPath_ = qvariant_cast<QDBusObjectPath>(property(QStringLiteral("Menu"))).path();
        QDBusMessage message = QDBusMessage::createMethodCall(
            service_, menuPath_, QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("GetLayout"));
        message << 0 << -1 << QStringList();
        const QDBusMessage reply = bus_.call(message, QDBus::Block, patienceMs);
        std::map<QString, std::pair<int, bool>> entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            return entries;
        }
        readLayout(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), entries);
        return entries;
    }

    bool click(int id) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service_, menuPath_, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        message << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        return bus_.call(message, QDBus::Block, patienceMs).type() == QDBusMessage::ReplyMessage;
    }

private:
    // (id, properties, children), each child a variant of the same.
    static void readLayout(const QDBusArgument& layout,
                           std::map<QString, std::pair<int, bool>>& entries) {
        int id = 0;
        QVariantMap properties;
        layout.beginStructure();
        layout >> id >> properties;
        layout.beginArray();
        while (!layout.atEnd()) {
            QDBusVariant child;
            layout >> child;
            readLayout(qvariant_cast<QDBusArgument>(child.variant()), entries);
        }
        layout.endArray();
        layout.endStructure();
        const QString label = properties.value(QStringLiteral("label")).toString();
        if (!label.isEmpty()) {
            entries[label] = {id, properties.value(QStringLiteral("visible"), true).toBool()};
        }
    }

    QVariant get(const QString& service, const QString& path, const QString& interface,
                 const QString& name) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message << interface << name;
        const QDBusMessage reply = bus_.call(message, QDBus::Block, patienceMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    QDBusConnection bus_;
    QString service_;
    QString path_;
    QString menuPath_;
};

TEST_F(TrayTest, AStatusNotifierPanelThatComesUpLaterShowsTheStateAndTheMenu) {
    for (const char* tool : {"status-notifier-watcher", "gtk-sni-tray-standalone"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is not installed (scripts/setup installs it)";
    }
    useSessionBus();
    if (IsSkipped()) return;
    startApplication();
    Driver driver(app_);
    EXPECT_TRUE(driver.expect(QStringLiteral("window shown")));

    startStatusNotifierPanel();
    EXPECT_TRUE(driver.expect(QStringLiteral("icon ")));
    StatusNotifierItem item(QDBusConnection::connectToBus(busAddress_, QStringLiteral("panel")));
    ASSERT_TRUE(item.find()) << "the item never registered with the watcher";
    // By name, for the panel to draw in its own theme's colours.
    EXPECT_EQ(item.property(QStringLiteral("IconName")).toString(),
              QStringLiteral("com.deskling.host-off-symbolic"));
    EXPECT_EQ(item.toolTip(), QStringLiteral("Deskling Host \u2014 Sharing is off"));
    EXPECT_EQ(item.property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    app_.write("shoot tray-panel-off\n");
    EXPECT_TRUE(driver.expect(QStringLiteral("shot ")));

    // Activate is the left click.
    app_.write("hide\n");
    EXPECT_TRUE(driver.expect(QStringLiteral("window hidden")));
    EXPECT_TRUE(item.call(QStringLiteral("Activate")));
    EXPECT_TRUE(driver.expect(QStringLiteral("window shown")));

    auto menu = item.menu();
    ASSERT_TRUE(menu.count(QStringLiteral("Start sharing")));
    EXPECT_TRUE(menu[QStringLiteral("Start sharing")].second);
    EXPECT_TRUE(item.click(menu[QStringLiteral("Start sharing")].first));
    ASSERT_EQ(driver.expect(QStringLiteral("sharing ")), QStringLiteral("sharing 1"));
    EXPECT_TRUE(waitUntil([&] {
        return item.property(QStringLiteral("IconName")).toString() ==
               QStringLiteral("com.deskling.host-ready-symbolic");
    }));
    EXPECT_EQ(item.toolTip(), QStringLiteral("Deskling Host \u2014 Ready for your iPhone"));
    // The same entries, changed in place.
    const auto ready = item.menu();
    ASSERT_TRUE(ready.count(QStringLiteral("Stop sharing")));
    EXPECT_TRUE(ready.at(QStringLiteral("Stop sharing")).second);
    EXPECT_FALSE(ready.at(QStringLiteral("Start sharing")).second);
    EXPECT_EQ(ready.at(QStringLiteral("Start sharing")).first,
              menu[QStringLiteral("Start sharing")].first);
    app_.write("shoot tray-panel-ready\n");
    EXPECT_TRUE(driver.expect(QStringLiteral("shot ")));

    // A panel that asks for the menu gets it at the pointer.
    EXPECT_TRUE(item.call(QStringLiteral("ContextMenu")));
    EXPECT_TRUE(driver.expect(QStringLiteral("menu ")));

    ASSERT_TRUE(ready.count(QStringLiteral("Quit Deskling Host")));
    EXPECT_TRUE(item.click(ready.at(QStringLiteral("Quit Deskling Host")).first));
    ASSERT_TRUE(app_.waitForFinished(patienceMs));
    EXPECT_EQ(app_.exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
