#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include "running_host.h"

namespace deskling::robustness {

// A throwaway user for the host under test; a closed peer never kills the test with SIGPIPE.
class FaultFixture : public ::testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    // SIGTERM ends the host with status 0.
    static void expectCleanStop(RunningHost& host) {
        EXPECT_TRUE(host.process.signal(SIGTERM));
        EXPECT_EQ(host.process.wait(15), 0) << host.process.standardError();
    }

    ThrowawayUser user;
};

}  // namespace deskling::robustness
