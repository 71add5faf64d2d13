// The firewall probe against a real firewalld, run in a network namespace of the test's
// own with a private system bus (root only), and against ufw's files in a folder of the test's.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include "platform/firewall/system_firewall_probe.h"
#include "platform/qt/qt_main_queue.h"

namespace deskling::testing {
namespace {

using platform::FirewallFinding;
using platform::firewall::ProbeSettings;
using platform::firewall::SystemFirewallProbe;

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// One check, waited for on the event loop; the probe answers within its limit.
std::optional<FirewallFinding> check(const ProbeSettings& settings, std::uint16_t port) {
    platform::QtMainQueue queue;
    SystemFirewallProbe probe(queue, settings);
    bool answered = false;
    std::optional<FirewallFinding> result;
    probe.check(port, [&](std::optional<FirewallFinding> finding) {
        answered = true;
        result = std::move(finding);
    });
    QElapsedTimer timer;
    timer.start();
    while (!answered && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(answered) << "no answer within 5 s";
    EXPECT_LE(timer.elapsed(), (SystemFirewallProbe::timeLimitSeconds + 1) * 1000);
    return result;
}

const FirewallFinding ufwMayBlock{FirewallFinding::Firewall::ufw, "", false};

TEST(UfwCheckTest, EnabledUfwThatDropsByDefaultMayBlockAnythingElseSaysNothing) {
    struct Case {
        const char* conf;
        const char* defaults;
        bool mayBlock;
    };
    const std::vector<Case> cases = {
        {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", true},
        {"# set to yes to start on boot\nENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"REJECT\"\n", true},
        {"ENABLED=no\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", false},
        {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n", false},
        {"#ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", false},
        {"ENABLED=yes\n", "", false},
        {nullptr, nullptr, false},  // no ufw at all
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        if (c.conf) writeFile(root.path() + "/etc/ufw/ufw.conf", c.conf);
        if (c.defaults) writeFile(root.path() + "/etc/default/ufw", c.defaults);
        // No bus at that address: firewalld is not running.
        const ProbeSettings settings{"unix:path=" + root.path().toStdString() + "/no-bus",
                                     root.path().toStdString()};
        const auto finding = check(settings, 51793);
        if (c.mayBlock) {
            EXPECT_EQ(finding, ufwMayBlock) << (c.conf ? c.conf : "") << c.defaults;
        } else {
            EXPECT_FALSE(finding) << (c.conf ? c.conf : "") << (c.defaults ? c.defaults : "");
        }
    }
}

class FirewalldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skipReason = "needs root: firewalld serves only root without polkit";
            return;
        }
        for (const char* program : {"firewalld", "firewall-cmd", "unshare", "dbus-daemon", "ip"}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                skipReason = std::string(program) + " is not installed (firewalld package)";
                return;
            }
        }
        folder = new QTemporaryDir();
        const QString etc = folder->path() + "/etc";
        QDir().mkpath(etc + "/services");
        QFile::copy("/etc/firewalld/firewalld.conf", etc + "/firewalld.conf");
        // The shipped service definition, as a system that installed the package has it.
        QFile::copy(DESKLING_FIREWALLD_SERVICE, etc + "/services/deskling-host.xml");
        daemon = new QProcess();
        daemon->start("unshare", {"-n", DESKLING_RUN_FIREWALLD, folder->path()});
        // Ready once it answers: firewalld takes a few seconds to load its configuration.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            if (firewallCmd({"--state"}) == 0) return;
            if (daemon->state() == QProcess::NotRunning) break;
            QThread::msleep(200);
        }
        skipReason = "firewalld did not start: " + log();
    }

    static void TearDownTestSuite() {
        if (daemon) {
            daemon->terminate();
            if (!daemon->waitForFinished(10000)) {
                daemon->kill();
                daemon->waitForFinished(5000);
            }
        }
        if (folder) {
            QFile pidFile(folder->path() + "/bus.pid");
            if (pidFile.open(QIODevice::ReadOnly)) {
                const int pid = pidFile.readAll().trimmed().toInt();
                if (pid > 0) ::kill(pid, SIGTERM);
            }
        }
        delete daemon;
        delete folder;
        daemon = nullptr;
        folder = nullptr;
    }

    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    static std::string log() {
        QFile file(folder->path() + "/firewalld.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000).toStdString() : "";
    }

    // firewall-cmd on the private bus; its exit status.
    static int firewallCmd(const QStringList& arguments) {
        QProcess command;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress());
        command.setProcessEnvironment(environment);
        command.start("firewall-cmd", arguments);
        if (!command.waitForFinished(20000)) {
            command.kill();
            command.waitForFinished();
            return -1;
        }
        return command.exitCode();
    }

    static QString busAddress() { return "unix:path=" + folder->path() + "/bus"; }

    std::optional<FirewallFinding> checkPort(std::uint16_t port) {
        // ufw's files say it would drop everything: with firewalld running they do not count.
        writeFile(ufwRoot.path() + "/etc/ufw/ufw.conf", "ENABLED=yes\n");
        writeFile(ufwRoot.path() + "/etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n");
        return check({busAddress().toStdString(), ufwRoot.path().toStdString()}, port);
    }

    static inline std::string skipReason;
    static inline QTemporaryDir* folder = nullptr;
    static inline QProcess* daemon = nullptr;
    QTemporaryDir ufwRoot;
};

const FirewallFinding publicBlocks{FirewallFinding::Firewall::firewalld, "public", true};

TEST_F(FirewalldTest, TheDefaultZoneBlocksAPortThatNoRuleOpens) {
    EXPECT_EQ(checkPort(40000), publicBlocks);
    EXPECT_EQ(checkPort(51793), publicBlocks);
}

TEST_F(FirewalldTest, TheShippedServiceAPortOrARangeOpensThePort) {
    ASSERT_EQ(firewallCmd({"--zone=public", "--add-service=deskling-host"}), 0) << log();
    EXPECT_FALSE(checkPort(51793));
    EXPECT_EQ(checkPort(51794), publicBlocks);
    ASSERT_EQ(firewallCmd({"--zone=public", "--remove-service=deskling-host"}), 0);

    ASSERT_EQ(firewallCmd({"--zone=public", "--add-port=5000-6000/tcp"}), 0) << log();
    EXPECT_FALSE(checkPort(5900));
    EXPECT_EQ(checkPort(6001), publicBlocks);
    ASSERT_EQ(firewallCmd({"--zone=public", "--remove-port=5000-6000/tcp"}), 0);

    // Only TCP counts.
    ASSERT_EQ(firewallCmd({"--zone=public", "--add-port=5900/udp"}), 0);
    EXPECT_EQ(checkPort(5900), publicBlocks);
    ASSERT_EQ(firewallCmd({"--zone=public", "--remove-port=5900/udp"}), 0);
}

TEST_F(FirewalldTest, TheZoneOfAnInterfaceDecidesAndARichRuleMakesItUncertain) {
    ASSERT_EQ(firewallCmd({"--zone=trusted", "--add-interface=lo"}), 0) << log();
    EXPECT_FALSE(checkPort(40000));
    ASSERT_EQ(firewallCmd({"--zone=trusted", "--remove-interface=lo"}), 0);

    ASSERT_EQ(firewallCmd({"--zone=home", "--add-interface=lo"}), 0) << log();
    ASSERT_EQ(firewallCmd({"--zone=home",
                           "--add-rich-rule=rule family=ipv4 source "
                           "address=192.0.2.0/24 port port=40000 protocol=tcp "
                           "accept"}),
              0)
        << log();
    EXPECT_EQ(checkPort(40000),
              (FirewallFinding{FirewallFinding::Firewall::firewalld, "home", false}));
    ASSERT_EQ(firewallCmd({"--zone=home", "--remove-interface=lo"}), 0);
}

}  // namespace
}  // namespace deskling::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
