#pragma once

#include <functional>
#include <memory>

namespace deskling::platform::secret {

// Where the keyring's blocking calls run and how a wait for a late store passes: the program
// uses a worker thread and the steady clock, tests run in place on a virtual clock.
class KeyringExecutor {
public:
    virtual ~KeyringExecutor() = default;
    // Runs `task` after the ones handed over before it.
    virtual void run(std::function<void()> task) = 0;
    // Seconds on a clock that never jumps.
    [[nodiscard]] virtual double now() = 0;
    // Waits `seconds`; false, at once, when the executor is being stopped.
    virtual bool sleep(double seconds) = 0;
    // Ends waits at once and drops the tasks not begun; gives the running one a bounded time.
    virtual void stop() = 0;
};

// One thread for the blocking calls, so that an unlock prompt or a store still coming up
// never holds the main thread.
class KeyringWorker final : public KeyringExecutor {
public:
    KeyringWorker();
    ~KeyringWorker() override;
    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

    void run(std::function<void()> task) override;
    [[nodiscard]] double now() override;
    bool sleep(double seconds) override;
    // The running task gets two seconds; a call still blocked in the keyring after that is
    // left to end with the process.
    void stop() override;

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
};

}  // namespace deskling::platform::secret
