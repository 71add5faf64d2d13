#include "platform/desktop/session_bus_probe.h"

#include "platform/desktop/cancel_after.h"

#include <gio/gio.h>

#include <mutex>

namespace deskling::platform {

namespace {

std::string messageOf(GError* error, const char* otherwise) {
    std::string message =
        error != nullptr && error->message != nullptr ? error->message : otherwise;
    if (error != nullptr) g_error_free(error);
    return message;
}

}  // namespace

bool sessionBusAnswers(std::chrono::milliseconds deadline, std::string& whyNot) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        whyNot = messageOf(error, "no session bus");
        return false;
    }
    GCancellable* cancellable = g_cancellable_new();
    bool answered = false;
    {
        const CancelAfter watchdog(cancellable, deadline);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error);
        if (connection != nullptr) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                int(deadline.count()), cancellable, &error);
            if (reply != nullptr) {
                answered = true;
                g_variant_unref(reply);
            }
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
    if (!answered) {
        const bool late = g_cancellable_is_cancelled(cancellable);
        whyNot = late ? "the session bus did not answer within " +
                            std::to_string(deadline.count() / 1000) + " seconds"
                      : messageOf(error, "the session bus did not answer");
        if (late && error != nullptr) g_error_free(error);
    }
    g_object_unref(cancellable);
    g_free(address);
    return answered;
}

bool sessionBusAnswers(std::string& whyNot) {
    static std::once_flag asked;
    static bool answers = false;
    static std::string reason;
    std::call_once(asked, [] { answers = sessionBusAnswers(std::chrono::seconds(5), reason); });
    whyNot = reason;
    return answers;
}

}  // namespace deskling::platform
