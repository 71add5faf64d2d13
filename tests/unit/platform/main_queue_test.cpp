#include "manual_queue.h"
#include "platform/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace deskling {
namespace {

TEST(ManualQueue, RunsDelayedTasksInDueOrderAndSkipsCancelled) {
    testing::ManualQueue queue;
    std::vector<std::string> ran;
    auto late = queue.postAfter(12.0, [&] { ran.push_back("12s"); });
    auto early = queue.postAfter(11.0, [&] { ran.push_back("11s"); });
    auto cancelled = queue.postAfter(5.0, [&] { ran.push_back("cancelled"); });
    queue.post([&] { ran.push_back("now"); });
    cancelled->cancel();

    queue.advance(11.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "11s"}));
    const double before = queue.now();
    queue.advance(0.5);
    EXPECT_EQ(ran.back(), "12s");
    EXPECT_DOUBLE_EQ(queue.now(), before + 0.5);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualQueue, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    testing::ManualQueue queue;
    int ticks = 0;
    auto timer = queue.scheduleRepeating(1.0, [&] { ++ticks; });
    queue.advance(3.5);
    EXPECT_EQ(ticks, 3);
    timer->invalidate();
    queue.advance(5);
    EXPECT_EQ(ticks, 3);
}

TEST(ManualQueue, TasksPostedWhileRunningRunInTheSameDrain) {
    testing::ManualQueue queue;
    int depth = 0;
    queue.post([&] { queue.post([&] { depth = 2; }); depth = 1; });
    EXPECT_EQ(queue.runUntilIdle(), 2u);
    EXPECT_EQ(depth, 2);
}

TEST(QtMainQueue, PostsTimersAndCancellationOnTheEventLoop) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    platform::QtMainQueue queue;
    std::vector<std::string> ran;
    auto cancelled = queue.postAfter(0.01, [&] { ran.push_back("cancelled"); });
    cancelled->cancel();
    int ticks = 0;
    auto timer = queue.scheduleRepeating(0.005, [&] { ++ticks; });
    std::thread worker([&] { queue.post([&] { ran.push_back("from worker"); }); });
    worker.join();
    auto done = queue.postAfter(0.05, [&] {
        ran.push_back("done");
        app.quit();
    });
    app.exec();
    EXPECT_EQ(ran, (std::vector<std::string>{"from worker", "done"}));
    EXPECT_GE(ticks, 2);
    // The host's deadlines run on it: the monotonic clock, which a change of the wall clock
    // does not move.
    timespec monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    EXPECT_NEAR(queue.now(), double(monotonic.tv_sec) + monotonic.tv_nsec / 1e9, 2.0);
}

}  // namespace
}  // namespace deskling
