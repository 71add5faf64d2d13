#include "platform/mutter/mutter_bus.h"

#include "platform/desktop/cancel_after.h"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <utility>
#include <vector>

#include "platform/translatable.h"

namespace deskling::platform::mutter {
namespace {

std::string takeMessage(GError* error, const char* otherwise) {
    std::string message =
        error != nullptr && error->message != nullptr ? error->message : otherwise;
    if (error != nullptr) g_error_free(error);
    return message;
}

struct Subscription {
    MutterBus::SignalHandler handler;
};

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
    static_cast<Subscription*>(data)->handler(parameters);
}

void freeSubscription(gpointer data) { delete static_cast<Subscription*>(data); }

struct NameWatch {
    std::function<void(bool)> changed;
};

void onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<NameWatch*>(data)->changed(true);
}
void onNameVanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<NameWatch*>(data)->changed(false);
}
void freeNameWatch(gpointer data) { delete static_cast<NameWatch*>(data); }

}  // namespace

MutterBus::MutterBus() = default;

std::unique_ptr<MutterBus> MutterBus::open(const std::string& address,
                                           std::chrono::milliseconds deadline, std::string& error) {
    std::string busAddress = address;
    if (busAddress.empty()) {
        GError* failure = nullptr;
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
        if (found == nullptr) {
            error = QT_TRANSLATE_NOOP("Deskling", "There is no session bus: ") +
                    takeMessage(failure, "no address");
            return nullptr;
        }
        busAddress = found;
        g_free(found);
    }

    std::unique_ptr<MutterBus> bus(new MutterBus());
    bus->context_ = g_main_context_new();
    bus->loop_ = g_main_loop_new(bus->context_, FALSE);
    GMainContext* context = bus->context_;
    GMainLoop* loop = bus->loop_;
    bus->thread_ = std::thread([context, loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    pthread_setname_np(bus->thread_.native_handle(), "Mutter bus");

    // Made on the bus thread, so that the connection's own signals arrive there. A watchdog
    // cancels the greeting once the deadline has passed: GDBus would wait for ever.
    GCancellable* cancellable = g_cancellable_new();
    GError* failure = nullptr;
    {
        const CancelAfter watchdog(cancellable, deadline);
        bus->runOnThread([&] {
            bus->connection_ = g_dbus_connection_new_for_address_sync(
                busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, &failure);
        });
    }
    const bool late = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    if (bus->connection_ == nullptr) {
        error = late ? QT_TRANSLATE_NOOP("Deskling", "The session bus did not answer in time.")
                     : QT_TRANSLATE_NOOP("Deskling", "The session bus could not be reached: ") +
                           takeMessage(failure, "no connection");
        if (late && failure != nullptr) g_error_free(failure);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus->connection_, FALSE);
    return bus;
}

MutterBus::~MutterBus() {
    if (connection_ != nullptr) {
        runOnThread([this] {
            for (unsigned id : subscriptions_) {
                g_dbus_connection_signal_unsubscribe(connection_, id);
            }
            for (unsigned id : watches_) {
                g_bus_unwatch_name(id);
            }
            // Closing tells Mutter at once that the sessions made here are over.
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
            // Let handlers queued by the closing run down while the context still turns.
            while (g_main_context_iteration(context_, FALSE)) {
            }
        });
    }
    if (loop_ != nullptr) {
        g_main_loop_quit(loop_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
}

void MutterBus::runOnThread(const std::function<void()>& task) {
    if (thread_.get_id() == std::this_thread::get_id()) {
        task();
        return;
    }
    struct Job {
        const std::function<void()>* task;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    } job{&task, {}, {}, false};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            (*job->task)();
            std::lock_guard lock(job->mutex);
            job->finished = true;
            job->done.notify_all();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done.wait(lock, [&] { return job.finished; });
}

bool MutterBus::open() const {
    return connection_ != nullptr && !g_dbus_connection_is_closed(connection_);
}

GVariant* MutterBus::call(const char* destination, const std::string& path, const char* interface,
                          const char* method, GVariant* parameters, const GVariantType* replyType,
                          int timeoutMs, std::string& error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, destination, path.c_str(), interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &failure);
    if (reply == nullptr) {
        if (failure != nullptr && g_dbus_error_is_remote_error(failure)) {
            g_dbus_error_strip_remote_error(failure);
        }
        error = takeMessage(failure, "no reply");
    }
    return reply;
}

void MutterBus::send(const char* destination, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters) {
    // Without a callback GDBus asks for no reply, and the messages keep their order.
    g_dbus_connection_call(connection_, destination, path.c_str(), interface, method, parameters,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

unsigned MutterBus::subscribe(const char* sender, const char* interface, const char* member,
                              const std::string& path, SignalHandler handler) {
    unsigned id = 0;
    runOnThread([&] {
        id = g_dbus_connection_signal_subscribe(
            connection_, sender, interface, member, path.empty() ? nullptr : path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new Subscription{std::move(handler)},
            freeSubscription);
        subscriptions_.push_back(id);
    });
    return id;
}

void MutterBus::unsubscribe(unsigned id) {
    runOnThread([&] {
        auto found = std::find(subscriptions_.begin(), subscriptions_.end(), id);
        if (found != subscriptions_.end()) {
            subscriptions_.erase(found);
            g_dbus_connection_signal_unsubscribe(connection_, id);
        }
    });
}

void MutterBus::watchName(const char* name, std::function<void(bool owned)> changed) {
    runOnThread([&] {
        watches_.push_back(g_bus_watch_name_on_connection(
            connection_, name, G_BUS_NAME_WATCHER_FLAGS_NONE, onNameAppeared, onNameVanished,
            new NameWatch{std::move(changed)}, freeNameWatch));
    });
}

}  // namespace deskling::platform::mutter
