// The desktop workspace against real D-Bus daemons of the test's own: a file manager and
// hostnamed played by objects of this process, xdg-open by a script that notes what it
// was given.
#include "platform/desktop/system_workspace.h"
#include "private_bus.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace deskling::testing {

// Plays the file manager: notes each ShowItems call, or answers it with an error.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    struct Call {
        QStringList uris;
        QString startupId;
    };
    std::vector<Call> calls;
    bool failing = false;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        calls.push_back({uris, startupId});
        if (failing) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window for you"));
        }
    }
};

// Plays hostnamed. It answers on a thread of its own, since the workspace asks it with a
// blocking call from the main thread.
class FakeHostnamed : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname READ prettyHostname)
public:
    QString prettyHostname() const {
        QMutexLocker lock(&mutex_);
        return prettyHostname_;
    }
    void setPrettyHostname(const QString& name) {
        QMutexLocker lock(&mutex_);
        prettyHostname_ = name;
    }

private:
    mutable QMutex mutex_;
    QString prettyHostname_;
};

}  // namespace deskling::testing

namespace deskling {
namespace {

using platform::desktop::SystemWorkspace;
using testing::FakeFileManager;
using testing::FakeHostnamed;
using testing::PrivateBus;

bool runUntil(const std::function<bool()>& done) {
    // Bounds a failing wait only; nothing here depends on how long a step takes.
    QDeadlineTimer deadline(20'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/deskling-no-bus"),
                                         QStringLiteral("no-bus"));
}

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(session.running() && system.running()) << "could not start a private bus";
        ASSERT_TRUE(folder.isValid());
        // xdg-open, found first on PATH, notes its arguments one per line.
        const QString stub = folder.filePath(QStringLiteral("bin/xdg-open"));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("bin"))));
        QSaveFile script(stub);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(openedLog()).toUtf8());
        ASSERT_TRUE(script.commit());
        ASSERT_TRUE(QFile::setPermissions(stub, QFile::ReadOwner | QFile::ExeOwner));
        savedPath = qgetenv("PATH");
        qputenv("PATH", folder.filePath(QStringLiteral("bin")).toUtf8() + ":" + savedPath);
    }
    void TearDown() override {
        if (!savedPath.isNull()) qputenv("PATH", savedPath);
    }

    QString openedLog() const { return folder.filePath(QStringLiteral("opened.log")); }
    // What xdg-open was given, once `count` calls have been noted.
    std::vector<std::string> opened(std::size_t count) {
        std::vector<std::string> lines;
        const bool arrived = runUntil([&] {
            QFile log(openedLog());
            lines.clear();
            if (log.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : log.readAll().split('\n')) {
                    if (!line.isEmpty()) lines.push_back(line.toStdString());
                }
            }
            return lines.size() >= count;
        });
        EXPECT_TRUE(arrived) << "xdg-open was called " << lines.size() << " times, not " << count;
        return lines;
    }

    PrivateBus session{QStringLiteral("test-session")};
    PrivateBus system{QStringLiteral("test-system")};
    QTemporaryDir folder;
    QByteArray savedPath;
};

TEST_F(WorkspaceTest, RevealAsksTheFileManagerElseOpensTheFolder) {
    FakeFileManager fileManager;
    QDBusConnection service = session.connectAgain(QStringLiteral("file-manager"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                       &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    SystemWorkspace workspace(session.connection(), noBus());
    const std::string dir = folder.path().toStdString() + "/My Folder";
    workspace.revealInFileManager(dir + "/Report #1.txt");
    ASSERT_TRUE(runUntil([&] { return !fileManager.calls.empty(); }));
    ASSERT_EQ(fileManager.calls.size(), 1u);
    EXPECT_EQ(fileManager.calls[0].uris,
              QStringList{QStringLiteral("file://") + folder.path() +
                          QStringLiteral("/My%20Folder/Report%20%231.txt")});
    EXPECT_EQ(fileManager.calls[0].startupId, QString());

    // A file manager that fails: the folder opens instead. So does a bus without one.
    fileManager.failing = true;
    workspace.revealInFileManager(dir + "/Report #1.txt");
    EXPECT_EQ(opened(1), std::vector<std::string>{dir});
    ASSERT_TRUE(service.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    workspace.revealInFileManager(dir + "/Sub/");  // a folder named with a trailing slash
    // Only the failed and the missing file manager opened a folder, never the one that answered.
    EXPECT_EQ(opened(2), (std::vector<std::string>{dir, dir}));
    EXPECT_EQ(fileManager.calls.size(), 2u);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST_F(WorkspaceTest, WithoutASessionBusRevealOpensTheFolder) {
    SystemWorkspace workspace(noBus(), noBus());
    workspace.revealInFileManager(folder.path().toStdString() + "/a/../b/file.txt");
    EXPECT_EQ(opened(1), std::vector<std::string>{folder.path().toStdString() + "/b"});
}

TEST_F(WorkspaceTest, OpenURLHandsOnlyCompleteAddressesToXdgOpen) {
    SystemWorkspace workspace(noBus(), noBus());
    for (const char* refused : {"", "--help", "-x:y", "relative/file", "has space:x y"}) {
        EXPECT_FALSE(workspace.openURL(refused)) << refused;
    }
    EXPECT_TRUE(workspace.openURL("https://example.com/a b?q=1#top"));
    EXPECT_EQ(opened(1), std::vector<std::string>{"https://example.com/a%20b?q=1#top"});
}

TEST_F(WorkspaceTest, ComputerNameFromHostnamedElseMachineInfoElseHostName) {
    QThread thread;
    thread.start();
    FakeHostnamed hostnamed;
    hostnamed.moveToThread(&thread);
    QDBusConnection service = system.connectAgain(QStringLiteral("hostnamed"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/hostname1"), &hostnamed,
                                       QDBusConnection::ExportAllProperties));
    const QString machineInfo = folder.filePath(QStringLiteral("machine-info"));
    const QString missing = folder.filePath(QStringLiteral("no-machine-info"));
    {
        QFile file(machineInfo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "# written by hostnamectl\nPRETTY_HOSTNAME=\"Den \\\"PC\\\"\"\nCHASSIS=desktop\n");
    }
    const std::string hostName = QSysInfo::machineHostName().toStdString();

    struct Case {
        const char* what;
        std::optional<QString> hostnamedName;  // absent: hostnamed is not on the bus
        bool systemBus;
        bool machineInfoFile;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"hostnamed", QStringLiteral("Kitchen Laptop ✓"), true, true, "Kitchen Laptop ✓"},
        {"empty pretty name", QString(), true, true, "Den \"PC\""},
        {"unshowable pretty name", QStringLiteral("two\nlines"), true, true, "Den \"PC\""},
        {"no hostnamed", std::nullopt, true, true, "Den \"PC\""},
        {"no system bus", QStringLiteral("Kitchen Laptop"), false, true, "Den \"PC\""},
        {"nothing but the host name", std::nullopt, true, false, hostName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString serviceName = QStringLiteral("org.freedesktop.hostname1");
        if (c.hostnamedName) {
            hostnamed.setPrettyHostname(*c.hostnamedName);
            ASSERT_TRUE(service.registerService(serviceName));
        } else {
            service.unregisterService(serviceName);
        }
        SystemWorkspace workspace(noBus(), c.systemBus ? system.connection() : noBus(),
                                  (c.machineInfoFile ? machineInfo : missing).toStdString());
        EXPECT_EQ(workspace.localizedComputerName(), c.expected);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("hostnamed"));
    QMetaObject::invokeMethod(
        &hostnamed, [&] { hostnamed.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

}  // namespace
}  // namespace deskling

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "workspace_test.moc"
