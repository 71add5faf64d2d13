#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace deskling::platform::mutter {

// A private connection to a session bus, with a thread of its own whose main
// context receives the bus's signals. A private connection, so that Mutter
// closes every session made through it when it goes, and so that a bus that
// never answers delays only what asked it, never other users of GDBus.
// Calls may be made from any thread; signal handlers run on the bus thread.
class MutterBus {
public:
    using SignalHandler = std::function<void(GVariant* parameters)>;

    // `address` empty: the session bus of the environment. Gives up after
    // `deadline` on a bus that accepts the connection but does not greet.
    static std::unique_ptr<MutterBus> open(const std::string& address,
                                           std::chrono::milliseconds deadline,
                                           std::string& error);
    ~MutterBus();

    MutterBus(const MutterBus&) = delete;
    MutterBus& operator=(const MutterBus&) = delete;

    // A method call that waits at most `timeoutMs` for the reply; null with
    // `error` set when it fails. The caller owns the reply.
    GVariant* call(const char* destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* replyType,
                   int timeoutMs, std::string& error);
    // A method call whose reply nobody waits for; calls go out in order.
    void send(const char* destination, const std::string& path, const char* interface,
              const char* method, GVariant* parameters);

    // Subscribes `handler` to a signal; returns the id for unsubscribe().
    unsigned subscribe(const char* sender, const char* interface, const char* member,
                       const std::string& path, SignalHandler handler);
    void unsubscribe(unsigned id);

    // Watches whether `name` has an owner: `changed` runs on the bus thread
    // with the first answer and with every change.
    void watchName(const char* name, std::function<void(bool owned)> changed);

    // Runs `task` on the bus thread and waits for it.
    void runOnThread(const std::function<void()>& task);

    // Whether the connection to the bus is still open.
    [[nodiscard]] bool open() const;

private:
    MutterBus();

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<unsigned> subscriptions_;
    std::vector<unsigned> watches_;
};

}  // namespace deskling::platform::mutter
