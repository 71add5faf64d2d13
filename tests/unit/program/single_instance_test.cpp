// A later launch's activation: its tokens reach the running instance's handler through the
// environment and are gone a little later; malformed messages activate nothing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/single_instance.h"

namespace deskling {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

struct Seen {
    std::optional<std::string> xdgActivationToken;
    std::optional<std::string> desktopStartupID;
};

class SingleInstanceTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        instance.emplace(folder.path().toStdString());
        std::string error;
        ASSERT_EQ(instance->claim(error), SingleInstance::Claim::claimed) << error;
        ASSERT_TRUE(instance->listen(error)) << error;
        instance->setActivationHandler([this] {
            seen.push_back({variable("XDG_ACTIVATION_TOKEN"), variable("DESKTOP_STARTUP_ID")});
        });
    }
    void TearDown() override {
        ::unsetenv("XDG_ACTIVATION_TOKEN");
        ::unsetenv("DESKTOP_STARTUP_ID");
    }

    // Writes `message` as a later launch would, then runs the loop until the running side
    // has closed the connection.
    void sendRaw(const std::string& message) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(instance->socketPath().string()));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(QByteArray::fromStdString(message));
        ASSERT_TRUE(socket.waitForBytesWritten(2000));
        pumpUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; });
    }
    static void pumpUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < SingleInstance::tokenLifetimeMilliseconds + 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    QTemporaryDir folder;
    std::optional<SingleInstance> instance;
    std::vector<Seen> seen;
};

TEST_F(SingleInstanceTest, ALaterLaunchsTokensReachTheHandlerAndDoNotStay) {
    ::setenv("XDG_ACTIVATION_TOKEN", "gnome-shell/Files/1234-5-host_TIME42", 1);
    ::setenv("DESKTOP_STARTUP_ID", "launcher-99-host-deskling_TIME7", 1);
    ASSERT_TRUE(instance->activateRunning());
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    pumpUntil([&] { return !seen.empty(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].xdgActivationToken, "gnome-shell/Files/1234-5-host_TIME42");
    EXPECT_EQ(seen[0].desktopStartupID, "launcher-99-host-deskling_TIME7");
    // Left for the window to take, then removed within the tokens' lifetime.
    pumpUntil([&] { return !variable("XDG_ACTIVATION_TOKEN") && !variable("DESKTOP_STARTUP_ID"); });
    EXPECT_EQ(variable("XDG_ACTIVATION_TOKEN"), std::nullopt);
    EXPECT_EQ(variable("DESKTOP_STARTUP_ID"), std::nullopt);

    // A launch without tokens sends what earlier versions sent, and an invalid token in the
    // environment is left out rather than sent.
    ::setenv("XDG_ACTIVATION_TOKEN", "two words", 1);
    EXPECT_EQ(SingleInstance::activationMessage(SingleInstance::activationFromEnvironment()),
              "activate\n");
}

TEST_F(SingleInstanceTest, OnlyWellFormedActivationsBringTheWindowForward) {
    const std::string longest(SingleInstance::maximumTokenLength, 'a');
    const std::vector<std::pair<std::string, std::optional<Seen>>> cases = {
        {"activate\n", Seen{}},
        {"activate xdg-activation-token=abc\n", Seen{"abc", std::nullopt}},
        {"activate desktop-startup-id=" + longest + " xdg-activation-token=t\n",
         Seen{"t", longest}},
        {"activate xdg-activation-token=" + longest + "a\n", std::nullopt},
        {"activate xdg-activation-token=a\x01"
         "b\n",
         std::nullopt},
        {"activate xdg-activation-token=caf\xc3\xa9\n", std::nullopt},
        {"activate xdg-activation-token=\n", std::nullopt},
        {"activate xdg-activation-token=a xdg-activation-token=b\n", std::nullopt},
        {"activate  xdg-activation-token=a\n", std::nullopt},
        {"activate colour=blue\n", std::nullopt},
        {"activate", std::nullopt},
        {"activate\nactivate\n", std::nullopt},
        {"activated\n", std::nullopt},
        {std::string("activate\0\n", 10), std::nullopt},
    };
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message);
        seen.clear();
        sendRaw(message);
        if (!expected) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].xdgActivationToken, expected->xdgActivationToken);
        EXPECT_EQ(seen[0].desktopStartupID, expected->desktopStartupID);
    }
}

}  // namespace
}  // namespace deskling
