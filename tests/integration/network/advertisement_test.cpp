#include "platform/avahi/avahi_service_advertiser.h"
#include "test_host.h"

#include <unistd.h>
#include <QProcess>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>

namespace deskling {
namespace {

using platform::ServiceRegistrationChange;
using testing::runUntil;
using testing::TestHost;

constexpr const char* code = "KMQX-7R2D-H9PZ";
constexpr const char* serviceType = "_ferrowick._tcp";

// scripts/test runs one Avahi daemon in a network namespace that has only loopback.
QString avahiNamespace() { return QString::fromLocal8Bit(std::getenv("DESKLING_AVAHI_NETNS")); }

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Resolved `avahi-browse -p` lines for our type:
// "=;lo;IPv4;name;type;domain;host;address;port;txt".
std::vector<QStringList> browse() {
    std::vector<QStringList> found;
    const QString output = run("ip", {"netns", "exec", avahiNamespace(), "avahi-browse", "-rtp",
                                      "--no-db-lookup", serviceType});
    for (const QString& line : output.split('\n')) {
        const QStringList fields = line.split(';');
        if (fields.size() >= 10 && fields[0] == "=") found.push_back(fields);
    }
    return found;
}

// Undoes avahi-browse's escaping of names in parsable output (\032 for a space, \. for a dot).
QString unescaped(const QString& field) {
    QByteArray out;
    const QByteArray in = field.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() &&
            std::isdigit(static_cast<unsigned char>(in[i + 1]))) {
            out += static_cast<char>(in.mid(i + 1, 3).toInt());
            i += 3;
        } else if (in[i] == '\\' && i + 1 < in.size()) {
            out += in[++i];
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

bool named(const QStringList& fields, const std::string& name) {
    return unescaped(fields[3]) == QString::fromStdString(name);
}

// The host side of one advertised listener, recording the names it is told about.
struct AdvertisedHost {
    AdvertisedHost(const std::string& name, const std::string& id,
                   std::shared_ptr<platform::ServiceAdvertiser> advertiser)
        : host(code, std::move(advertiser)) {
        host.listener->setService(
            platform::ServiceDescription{name, serviceType, std::nullopt, {{"id", id}}});
        host.listener->setServiceRegistrationUpdateHandler(
            [this](ServiceRegistrationChange change, const platform::ServiceEndpoint& endpoint) {
                (change == ServiceRegistrationChange::add ? added : removed)
                    .push_back(endpoint.name);
            });
        host.start();
    }

    TestHost host;
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

class AdvertisementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (avahiNamespace().isEmpty()) {
            GTEST_FAIL()
                << "DESKLING_AVAHI_NETNS is unset: run through scripts/test, which starts Avahi";
        }
    }

    std::string uniqueName(const char* base) {
        return std::string(base) + " " + std::to_string(::getpid()) + "-" +
               std::to_string(++counter_);
    }

    std::shared_ptr<platform::ServiceAdvertiser> advertiser =
        std::make_shared<platform::AvahiServiceAdvertiser>();

private:
    int counter_ = 0;
};

TEST_F(AdvertisementTest, ServiceAppearsWithItsPortAndOnlyTheIdTxtEntry) {
    const std::string name = uniqueName("Deskling Test");
    const std::string id =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    AdvertisedHost advertised(name, id, advertiser);
    ASSERT_TRUE(runUntil([&] { return !advertised.added.empty(); }, 10));
    EXPECT_EQ(advertised.added, std::vector<std::string>{name});

    const auto services = browse();
    const auto match = std::find_if(services.begin(), services.end(),
                                    [&](const QStringList& fields) { return named(fields, name); });
    ASSERT_NE(match, services.end()) << "not browsable: " << name;
    EXPECT_EQ((*match)[4], serviceType);
    EXPECT_EQ((*match)[8].toUInt(), advertised.host.port());
    EXPECT_EQ((*match)[9], QString::fromStdString("\"id=" + id + "\""));
}

TEST_F(AdvertisementTest, NameClashMovesToTheAlternativeNameAndReportsIt) {
    const std::string name = uniqueName("Deskling Clash");
    AdvertisedHost first(name, "FIRST", advertiser);
    ASSERT_TRUE(runUntil([&] { return !first.added.empty(); }, 10));
    AdvertisedHost second(name, "SECOND", advertiser);
    ASSERT_TRUE(runUntil([&] { return !second.added.empty(); }, 10));
    EXPECT_EQ(first.added, std::vector<std::string>{name});
    EXPECT_EQ(second.added, std::vector<std::string>{name + " #2"});

    const auto services = browse();
    const auto alternative =
        std::find_if(services.begin(), services.end(),
                     [&](const QStringList& fields) { return named(fields, name + " #2"); });
    ASSERT_NE(alternative, services.end());
    EXPECT_EQ((*alternative)[8].toUInt(), second.host.port());
    EXPECT_EQ((*alternative)[9], "\"id=SECOND\"");
}

void stopDaemon() {
    for (const QString& pid :
         run("ip", {"netns", "pids", avahiNamespace()}).split('\n', Qt::SkipEmptyParts)) {
        ::kill(pid.toInt(), SIGTERM);
    }
    runUntil([] { return run("ip", {"netns", "pids", avahiNamespace()}).trimmed().isEmpty(); }, 10);
}

void startDaemon() {
    const QString config = QString::fromLocal8Bit(std::getenv("DESKLING_AVAHI_CONF"));
    QProcess daemon;
    daemon.setProgram("ip");
    daemon.setArguments({"netns", "exec", avahiNamespace(), "avahi-daemon", "--no-drop-root",
                         "--no-chroot", "--no-rlimits", "--file=" + config});
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    ASSERT_TRUE(daemon.startDetached());
}

// Runs last: it stops and restarts the shared daemon (scripts/test's stop ends whatever runs in
// the namespace).
TEST_F(AdvertisementTest, ListenerServesWithoutADaemonAndRegistersWhenItReturns) {
    if (std::getenv("DESKLING_AVAHI_CONF") == nullptr)
        GTEST_FAIL() << "DESKLING_AVAHI_CONF is unset";
    stopDaemon();

    const std::string name = uniqueName("Deskling Restart");
    AdvertisedHost advertised(name, "RESTART", advertiser);
    EXPECT_TRUE(advertised.host.ready);  // listening does not depend on the advertisement
    ASSERT_NE(advertised.host.port(), 0);
    platform::QtNetwork network;
    auto device =
        std::make_shared<PeerConnection>(network.makeConnection("127.0.0.1", advertised.host.port(),
                                                                SecureConnection::parameters(code)),
                                         advertised.host.queue);
    bool deviceReady = false;
    device->onReady = [&] { deviceReady = true; };
    device->start();
    EXPECT_TRUE(runUntil([&] { return deviceReady; }));
    device->close("done");
    EXPECT_TRUE(advertised.added.empty());

    startDaemon();
    ASSERT_TRUE(runUntil([&] { return advertised.added.size() == 1; }, 20))
        << "not registered after the daemon came";
    EXPECT_EQ(advertised.added[0], name);

    stopDaemon();
    ASSERT_TRUE(runUntil([&] { return advertised.removed.size() == 1; }, 10));
    startDaemon();
    ASSERT_TRUE(runUntil([&] { return advertised.added.size() == 2; }, 20))
        << "not registered after a restart";
    EXPECT_EQ(advertised.added[1], name);
    EXPECT_TRUE(runUntil(
        [&] {
            const auto services = browse();
            return std::any_of(services.begin(), services.end(),
                               [&](const QStringList& fields) { return named(fields, name); });
        },
        10));
}

}  // namespace
}  // namespace deskling
