#include "platform/helper_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace deskling::platform {
namespace {

// The cores this thread may run on, in order.
std::vector<int> allowedCores() {
    cpu_set_t set;
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    }
    return cores;
}

void allowOnly(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) CPU_SET(core, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

// A woken helper lands by default on its waker's core and waits there while the
// other cores idle; it is kept off the owner's core, within the cores the owner may use.
TEST(HelperThread, RunsBesideItsOwnerWithinTheOwnersCores) {
    const std::vector<int> cores = allowedCores();
    if (cores.size() < 2) GTEST_SKIP() << "one core only";
    HelperThread helper;
    const auto helperCores = [&helper] {
        std::vector<int> seen;
        helper.start([&seen] {
            seen = allowedCores();
            return true;
        });
        EXPECT_TRUE(helper.finish());
        return seen;
    };

    allowOnly({cores[0], cores[1]});
    const std::vector<int> two = helperCores();
    ASSERT_EQ(two.size(), 1u) << "one core beside the owner's";
    EXPECT_TRUE(two[0] == cores[0] || two[0] == cores[1]);

    // The owner limited to one core: the helper follows, so a figure taken on one
    // core stays there.
    allowOnly({cores[1]});
    EXPECT_EQ(helperCores(), std::vector<int>{cores[1]});

    allowOnly(cores);
}

}  // namespace
}  // namespace deskling::platform
