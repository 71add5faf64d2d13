#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/secret/keyring_executor.h"

namespace deskling::platform::secret {

struct KeyringWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    bool ended = false;
};

KeyringWorker::KeyringWorker() : state_(std::make_shared<State>()) {
    std::thread thread([state = state_] {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
                if (state->closed) break;
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
        }
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->finished.notify_all();
    });
    pthread_setname_np(thread.native_handle(), "deskling-keyring");
    thread.detach();  // its end is awaited, within a bound, by the destructor
}

KeyringWorker::~KeyringWorker() { stop(); }

void KeyringWorker::stop() {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    dropped.swap(state_->tasks);
    state_->wake.notify_all();
    state_->finished.wait_for(lock, std::chrono::seconds(2), [&] { return state_->ended; });
}

void KeyringWorker::run(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

double KeyringWorker::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool KeyringWorker::sleep(double seconds) {
    std::unique_lock lock(state_->mutex);
    return !state_->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return state_->closed; });
}

}  // namespace deskling::platform::secret
