#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "programs.h"
#include "x_fixture.h"

namespace deskling::testing {

// A sharing deskling-host of a throwaway user on the test X server, and a painter there.
class SharingHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DESKLING_AVAHI_NETNS") == nullptr) {
            GTEST_FAIL() << "DESKLING_AVAHI_NETNS is unset: run through scripts/test, which "
                            "starts Avahi, gnome-keyring and Xvfb";
        }
        ASSERT_TRUE(painter.connected()) << "no X server on DISPLAY";
        host = startHost(user);
        ASSERT_TRUE(host->started());
        state = waitUntilShared(*host);
        ASSERT_FALSE(state.is_null()) << "the host never shared: " << host->standardError();
        code = state["code"].get<std::string>();
        port = std::to_string(state["port"].get<int>());
        hostID = state["hostID"].get<std::string>();
    }

    void TearDown() override {
        if (host && host->signal(SIGINT)) host->wait(10);
    }

    // A device connecting to the host's loopback address with the right code.
    std::unique_ptr<ChildProcess> device(std::vector<std::string> arguments) {
        for (const char* part :
             {"--code", code.c_str(), "--host", "127.0.0.1", "--port", port.c_str()}) {
            arguments.emplace_back(part);
        }
        return startDevice(arguments);
    }

    XPainter painter;
    ThrowawayUser user;
    std::unique_ptr<ChildProcess> host;
    nlohmann::json state;  // the first sharing state
    std::string code;
    std::string port;
    std::string hostID;
};

}  // namespace deskling::testing
