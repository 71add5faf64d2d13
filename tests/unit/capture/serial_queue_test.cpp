#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace deskling::platform {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
    SerialQueue queue("Ferrowick.capture");
    std::vector<int> order;  // touched only by the queue's thread
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i) {
                queue.async([&, value = p * 1000 + i] {
                    overlapped = overlapped || running.fetch_add(1) != 0;
                    EXPECT_TRUE(queue.isCurrent());
                    order.push_back(value);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    queue.async([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 400u);
    int last[2] = {-1, -1};
    for (int value : order) {  // each producer's tasks keep their order
        const int p = value / 1000;
        EXPECT_GT(value % 1000, last[p]);
        last[p] = value % 1000;
    }
}

TEST(SerialQueue, DestructionDropsWaitingTasksAndWorksFromItsOwnTask) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        SerialQueue queue("test.drop");
        // The first task keeps the worker busy until the queue refuses new
        // tasks, which it does once its destruction has begun: the second task
        // is still waiting then, whatever the machine's load.
        queue.async([&queue] {
            for (;;) {
                auto probe = std::make_shared<int>(0);
                queue.async([probe] {});
                if (probe.use_count() == 1) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        queue.async([held = std::move(alive)] { FAIL() << "dropped tasks must not run"; });
    }
    EXPECT_TRUE(watch.expired()) << "a dropped task's captures are released";

    // The last owner may be a task on the queue itself (a capture released there).
    auto owned =
        std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>("test.self"));
    std::promise<void> finished;
    SerialQueue* raw = owned->get();
    // Held shut until both tasks are queued: the queue must not be destroyed
    // while this thread is still inside async().
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    raw->async([opened] { opened.wait(); });
    raw->async([owned, &finished]() mutable {
        owned->reset();
        finished.set_value();
    });
    owned.reset();
    gate.set_value();
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace deskling::platform
