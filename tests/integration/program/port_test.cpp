// The listener's port from the preference and from --port, and a port that cannot be had,
// in the built deskling-host.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "host_process.h"

namespace deskling::testing {
namespace {

using nlohmann::json;

// A port nobody listens on now: the system's pick for a server closed at once.
quint16 freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0)) return 0;
    return server.serverPort();
}

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X server: DISPLAY is not set (scripts/test starts Xvfb)";
        }
    }

    QString defaultsPath() const {
        return home.path() + "/home/.config/deskling-host/user-defaults.json";
    }
    void writeDefaults(const json& values) const {
        QDir().mkpath(QFileInfo(defaultsPath()).path());
        QFile file(defaultsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(values.dump()));
    }
    json readDefaults() const {
        QFile file(defaultsPath());
        if (!file.open(QIODevice::ReadOnly)) return json::object();
        return json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // Shares on `port` and takes a connection there.
    static void expectSharingOn(HostProcess& host, quint16 port) {
        const auto shared =
            host.waitForJson([](const json& state) { return state["sharing"] == true; });
        ASSERT_TRUE(shared) << host.standardError();
        EXPECT_EQ((*shared)["port"], port);
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", port);
        EXPECT_TRUE(socket.waitForConnected(HostProcess::waitMilliseconds))
            << socket.errorString().toStdString();
    }

    ProgramHome home;
};

TEST_F(PortTest, ThePreferenceFixesThePortAndPortOverridesItForOneRunWithoutStoringIt) {
    const quint16 preferred = freePort();
    writeDefaults({{"Ferrowick.port", preferred}});
    {
        HostProcess host({"--headless", "--json"}, home.environment());
        expectSharingOn(host, preferred);
        host.signal(SIGTERM);
        EXPECT_EQ(host.finish(), 0) << host.standardError();
    }
    const quint16 overriding = freePort();
    {
        HostProcess host({"--headless", "--json", "--port", QString::number(overriding)},
                         home.environment());
        expectSharingOn(host, overriding);
        host.signal(SIGTERM);
        EXPECT_EQ(host.finish(), 0) << host.standardError();
    }
    EXPECT_EQ(readDefaults()["Ferrowick.port"], preferred);
}

TEST_F(PortTest, APortInUseEndsAHeadlessStartWithOneSentenceAndStatusOne) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const quint16 port = holder.serverPort();
    for (const bool asJson : {false, true}) {
        QStringList arguments{"--headless", "--port", QString::number(port)};
        if (asJson) arguments << "--json";
        const RunResult run = runToEnd(arguments, home.environment());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string sentence = "Deskling Host could not start sharing: Port " +
                                     std::to_string(port) +
                                     " is in use by another program. Choose another port, or 0 "
                                     "to let the system pick one.\n";
        EXPECT_NE(run.error.find(sentence), std::string::npos) << run.error;
    }
    EXPECT_TRUE(holder.isListening());
}

}  // namespace
}  // namespace deskling::testing
