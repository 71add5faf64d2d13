// What the desktop's notification server receives when a device connects, disconnects and when
// sharing fails to start at login, and that its "Stop sharing" button stops sharing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/notifications/freedesktop_notifier.h"
#include "private_bus.h"
#include "ui/desktop/control_notices.h"

namespace deskling::testing {
namespace {

using platform::notifications::FreedesktopNotifier;

// One notification as dunst prints it: its fields by name ("summary", "body", "id", ...),
// and its actions (key -> label).
struct Received {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> actions;
};

// dunst on a private bus and the test X server, with an empty configuration, printing what it
// receives on standard output.
class NotificationServer {
public:
    explicit NotificationServer(const QString& busAddress) {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        const QString config = folder_.filePath(QStringLiteral("dunstrc"));
        QFile empty(config);
        (void)empty.open(QIODevice::WriteOnly);
        dunst_.setProcessEnvironment(environment_);
        dunst_.setProcessChannelMode(QProcess::SeparateChannels);
        dunst_.start(QStringLiteral("dunst"),
                     {QStringLiteral("-print"), QStringLiteral("-config"), config});
        dunst_.waitForStarted(5000);
    }
    ~NotificationServer() {
        if (dunst_.state() == QProcess::NotRunning) return;
        dunst_.terminate();
        if (!dunst_.waitForFinished(5000)) dunst_.kill();
        dunst_.waitForFinished(5000);
    }

    // What it printed so far, one entry per notification.
    std::vector<Received> received() {
        output_ += QString::fromUtf8(dunst_.readAllStandardOutput());
        std::vector<Received> all;
        static const QRegularExpression block(QStringLiteral("\\{\\n(.*?)\\n\\}"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression field(QStringLiteral("^\\t(\\w+): '?(.*?)'?$"),
                                              QRegularExpression::MultilineOption);
        static const QRegularExpression action(QStringLiteral("^\\t\\t\"(.*)\": \"(.*)\"$"),
                                               QRegularExpression::MultilineOption);
        for (auto blocks = block.globalMatch(output_); blocks.hasNext();) {
            const QString text = blocks.next().captured(1);
            Received one;
            for (auto f = field.globalMatch(text); f.hasNext();) {
                const auto match = f.next();
                one.fields[match.captured(1).toStdString()] = match.captured(2).toStdString();
            }
            for (auto a = action.globalMatch(text); a.hasNext();) {
                const auto match = a.next();
                one.actions[match.captured(1).toStdString()] = match.captured(2).toStdString();
            }
            all.push_back(std::move(one));
        }
        return all;
    }

    // Invokes the action of the newest notification shown, as a click on its button would.
    bool invokeAction() {
        QProcess control;
        control.setProcessEnvironment(environment_);
        control.start(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
        return control.waitForFinished(5000) && control.exitCode() == 0;
    }

private:
    QTemporaryDir folder_;
    QProcessEnvironment environment_;
    QProcess dunst_;
    QString output_;
};

class ControlNoticesTest : public HostTest {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "dunst needs the test X server";
        HostTest::SetUp();
        ASSERT_TRUE(bus.running());
        server = std::make_unique<NotificationServer>(bus.address());
        ASSERT_TRUE(waitFor([&] {
            return bus.connection().interface()->isServiceRegistered(
                QString::fromLatin1(FreedesktopNotifier::service));
        })) << "dunst did not take the notification service";
        notifier = std::make_unique<FreedesktopNotifier>(
            bus.connection(), FreedesktopNotifier::Identity{QStringLiteral("Deskling Host"),
                                                            QStringLiteral("com.deskling.host"),
                                                            QStringLiteral("com.deskling.host")});
    }
    void TearDown() override {
        // The notices are the host's child and the notifier must outlive them.
        if (host) host->waitForCaptureStops();
        host.reset();
        notifier.reset();
        server.reset();
    }

    // Runs the host's queue and Qt's loop until `done`, for at most ten seconds.
    bool waitFor(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 10'000) return false;
            queue.runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Gives what is on its way a quarter second to arrive.
    void settle() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 250) {
            queue.runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // The newest notification once there are `count`.
    Received nth(std::size_t count) {
        std::vector<Received> all;
        EXPECT_TRUE(waitFor([&] { return (all = server->received()).size() >= count; }))
            << "the server received " << all.size() << " notifications, not " << count;
        return all.size() >= count ? all[count - 1] : Received{};
    }

    PrivateBus bus{QStringLiteral("notifications-test")};
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
};

TEST_F(ControlNoticesTest, ADeviceTakingControlIsToldWithAButtonThatStopsSharing) {
    new ui::ControlNotices(*host, *notifier, false);
    share();
    auto device = connect();
    send(*device, PacketKind::hello,
         R"({"version":1,"name":"Kitchen iPad <b>","width":0,"height":0})");
    const Received connected = nth(1);
    EXPECT_EQ(connected.fields.at("summary"), "Kitchen iPad <b> is now controlling this computer");
    EXPECT_EQ(connected.fields.at("appname"), "Deskling Host");
    EXPECT_EQ(connected.fields.at("icon"), "com.deskling.host");
    EXPECT_EQ(connected.fields.at("desktop_entry"), "com.deskling.host");
    EXPECT_EQ(connected.fields.at("category"), "network.connected");
    EXPECT_EQ(connected.actions,
              (std::map<std::string, std::string>{{"stop-sharing", "Stop sharing"}}));

    ASSERT_TRUE(server->invokeAction());
    ASSERT_TRUE(waitFor([&] { return !host->isSharing(); })) << "the button did not stop sharing";
    const Received stopped = nth(2);
    EXPECT_EQ(stopped.fields.at("summary"), "Kitchen iPad <b> stopped controlling this computer");
    EXPECT_EQ(stopped.fields.at("body"), "Sharing is off.");
    EXPECT_TRUE(stopped.actions.empty());
    // The same notification, replaced, not a second one beside it.
    EXPECT_EQ(stopped.fields.at("id"), connected.fields.at("id"));
}

TEST_F(ControlNoticesTest, ADisconnectionSaysWhyAndADeviceWithoutANameIsStillTold) {
    new ui::ControlNotices(*host, *notifier, false);
    share();
    auto device = connect();
    // No hello: after its wait the notice names the device as the host does by default.
    const Received connected = nth(1);
    EXPECT_EQ(connected.fields.at("summary"), "iPhone or iPad is now controlling this computer");
    device->deliver({}, true);
    const Received gone = nth(2);
    EXPECT_EQ(gone.fields.at("summary"), "iPhone or iPad stopped controlling this computer");
    EXPECT_EQ(gone.fields.at("body"),
              "The other device disconnected. Ready for another connection.");
    EXPECT_TRUE(host->isSharing());
}

TEST_F(ControlNoticesTest, ALoginStartThatFailsIsToldOnlyForALaunchAtLogin) {
    displays.content = platform::CaptureError{"the display went away"};
    for (const bool atLogin : {false, true}) {
        SCOPED_TRACE(atLogin ? "at login" : "by hand");
        makeHost();
        new ui::ControlNotices(*host, *notifier, atLogin);
        application.send(platform::ApplicationEvent::didFinishLaunching);
        ASSERT_TRUE(waitFor(
            [&] { return host->status().find("the display went away") != std::string::npos; }));
        settle();
    }
    const Received told = nth(1);
    EXPECT_EQ(told.fields.at("summary"), "Sharing couldn\u2019t start at login");
    EXPECT_EQ(told.fields.at("body"), host->status());
    // The launch by hand, first, told nothing.
    EXPECT_EQ(server->received().size(), 1u);
    EXPECT_EQ(told.fields.at("category"), "network.error");
}

}  // namespace
}  // namespace deskling::testing

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
