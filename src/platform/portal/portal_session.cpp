#include "platform/portal/portal_session.h"

#include "platform/desktop/cancel_after.h"
#include "platform/desktop/process_shown.h"
#include "platform/xdg/atomic_file.h"
#include "platform/xdg/private_folder.h"
#include "platform/xdg/xdg_paths.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/translatable.h"

namespace deskling::platform::portal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

constexpr int kCallTimeoutMs = 10'000;
constexpr auto kBusDeadline = 5s;
// A step the portal answers by itself, and one where a person decides in its dialog.
constexpr auto kStepDeadline = 20s;
constexpr auto kDialogDeadline = 3min;

constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPointer = 2;
constexpr std::uint32_t kMonitor = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
constexpr std::uint32_t kCursorMetadata = 4;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::size_t kMaxTokenBytes = 4096;

const char* const kRefused = QT_TRANSLATE_NOOP(
    "Deskling", "Screen sharing was refused in the desktop portal\u2019s dialog.");
const char* const kDismissed = QT_TRANSLATE_NOOP(
    "Deskling", "The desktop portal\u2019s dialog was closed without allowing screen sharing.");
const char* const kNoAnswer =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal\u2019s dialog got no answer in time.");
const char* const kPortalFailed =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal could not start screen sharing: ");
const char* const kNoRemoteDesktop = QT_TRANSLATE_NOOP(
    "Deskling", "The desktop portal (org.freedesktop.portal.Desktop) offers no remote desktop: ");
const char* const kNoStream =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal offered no screen to share.");
const char* const kNoInput =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal allowed no keyboard and pointer.");
const char* const kSessionClosed =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal ended the screen sharing session.");
const char* const kPortalGone =
    QT_TRANSLATE_NOOP("Deskling", "The desktop portal is no longer running.");
const char* const kSessionStopped =
    QT_TRANSLATE_NOOP("Deskling", "The screen sharing session was stopped.");

std::string takeMessage(GError* error, const char* otherwise) {
    if (error != nullptr && g_dbus_error_is_remote_error(error)) {
        g_dbus_error_strip_remote_error(error);
    }
    std::string message =
        error != nullptr && error->message != nullptr ? error->message : otherwise;
    if (error != nullptr) g_error_free(error);
    return message;
}

GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) {
        return message;
    }
    const char* member = g_dbus_message_get_member(message);
    const char* path = g_dbus_message_get_path(message);
    if (member != nullptr && path != nullptr) {
        static_cast<PortalDesktop*>(data)->received(path, member, g_dbus_message_get_body(message));
    }
    return message;
}

void addMatch(GDBusConnection* connection, const char* rule) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "AddMatch", g_variant_new("(s)", rule), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

// A portal property, unwrapped; null when the portal lacks it.
GVariant* property(GDBusConnection* connection, const char* interface, const char* name,
                   int timeoutMs, std::string& error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, &failure);
    if (reply == nullptr) {
        error = takeMessage(failure, "no reply");
        return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::uint32_t uintProperty(GDBusConnection* connection, const char* interface, const char* name) {
    std::string ignored;
    GVariant* value = property(connection, interface, name, kCallTimeoutMs, ignored);
    std::uint32_t result = 0;
    if (value != nullptr) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            result = g_variant_get_uint32(value);
        g_variant_unref(value);
    }
    return result;
}

// The bus's unique name as the portal writes it in object paths: ":1.42" is "1_42".
std::string senderPart(GDBusConnection* connection) {
    std::string name = g_dbus_connection_get_unique_name(connection);
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// The kept token: from a regular file of this user's that only they can read, printable ASCII
// only; else none, and the portal asks again. A token others could read or plant is not used.
std::optional<std::string> readToken(const std::filesystem::path& file) {
    auto read = xdg::readSmallFile(file, kMaxTokenBytes, /*onlyPrivate=*/true);
    if (read.outcome != xdg::FileRead::Outcome::read) return std::nullopt;
    std::string token = std::move(read.contents);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.empty()) return std::nullopt;
    for (unsigned char c : token) {
        if (c < 0x21 || c > 0x7e) return std::nullopt;
    }
    return token;
}

// The token's folder, made or checked as private before the token is read or written.
bool tokenFolderUsable(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code ignored;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ignored);
    return !xdg::ensurePrivateFolder(folder, xdg::FolderPlace::home).has_value();
}

}  // namespace

std::filesystem::path defaultTokenFile() {
    return xdg::dataHome() / xdg::programFolderName / "portal-restore-token";
}

// ---- PortalSession ----

PortalSession::PortalSession(GDBusConnection* connection, std::string handle)
    : connection_(connection), handle_(std::move(handle)) {
    g_object_ref(connection_);
}

PortalSession::~PortalSession() {
    const bool wasEnded = ended();
    end(kSessionStopped);
    if (!wasEnded && !g_dbus_connection_is_closed(connection_)) {
        // Not waited for: the bus filter may be waiting for the desktop's lock meanwhile.
        g_dbus_connection_call(connection_, kPortal, handle_.c_str(), kSession, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    if (pipewireFd_ >= 0) ::close(pipewireFd_);
    g_object_unref(connection_);
}

bool PortalSession::ended() const { return end_.ended(); }

void PortalSession::end(const std::string& reason) { end_.end(reason); }

int PortalSession::addListener(std::function<void(const std::string&)> listener) {
    return end_.addListener(std::move(listener));
}

void PortalSession::removeListener(int id) { end_.removeListener(id); }

void PortalSession::notify(const char* method, GVariant* parameters) {
    // Without a callback GDBus asks for no reply, and the calls keep their order.
    g_dbus_connection_call(connection_, kPortal, kPortalPath, kRemoteDesktop, method, parameters,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// ---- PortalDesktop ----

std::shared_ptr<PortalDesktop> PortalDesktop::open(const PortalAddress& address,
                                                   std::string& error) {
    std::string busAddress = address.busAddress;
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
    std::shared_ptr<PortalDesktop> desktop(new PortalDesktop());
    desktop->address_ = address;
    if (desktop->address_.tokenFile.empty()) desktop->address_.tokenFile = defaultTokenFile();

    GCancellable* cancellable = g_cancellable_new();
    GError* failure = nullptr;
    {
        const CancelAfter watchdog(cancellable, kBusDeadline);
        desktop->connection_ = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &failure);
    }
    g_object_unref(cancellable);
    if (desktop->connection_ == nullptr) {
        error = QT_TRANSLATE_NOOP("Deskling", "The session bus could not be reached: ") +
                takeMessage(failure, "no connection");
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(desktop->connection_, FALSE);
    desktop->filter_ =
        g_dbus_connection_add_filter(desktop->connection_, filterMessage, desktop.get(), nullptr);
    addMatch(desktop->connection_,
             "type='signal',interface='org.freedesktop.portal.Request',member='Response'");
    addMatch(desktop->connection_,
             "type='signal',interface='org.freedesktop.portal.Session',member='Closed'");
    addMatch(desktop->connection_,
             "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
             "arg0='org.freedesktop.portal.Desktop'");

    std::string why;
    GVariant* version =
        property(desktop->connection_, kRemoteDesktop, "version", kCallTimeoutMs, why);
    if (version == nullptr) {
        error = kNoRemoteDesktop + why;
        return nullptr;
    }
    if (g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32)) {
        desktop->version_ = g_variant_get_uint32(version);
    }
    g_variant_unref(version);
    desktop->deviceTypes_ =
        uintProperty(desktop->connection_, kRemoteDesktop, "AvailableDeviceTypes");
    desktop->cursorModes_ = uintProperty(desktop->connection_, kScreenCast, "AvailableCursorModes");
    return desktop;
}

PortalDesktop::~PortalDesktop() {
    closeSession();
    if (connection_ != nullptr) {
        // Closed first: the filter runs on GDBus's thread and may not see this gone.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_dbus_connection_remove_filter(connection_, filter_);
        g_object_unref(connection_);
    }
    for (auto& [path, response] : responses_) {
        if (response.second != nullptr) g_variant_unref(response.second);
    }
}

bool PortalDesktop::answering() const { return !g_dbus_connection_is_closed(connection_); }

void PortalDesktop::received(const std::string& path, const char* member, GVariant* body) {
    const std::string name = member;
    if (name == "Response" && body != nullptr &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ua{sv})"))) {
        guint32 code = 2;
        GVariant* results = nullptr;
        g_variant_get(body, "(u@a{sv})", &code, &results);
        std::lock_guard lock(responses_mutex_);
        auto& slot = responses_[path];
        if (slot.second != nullptr) g_variant_unref(slot.second);
        slot = {code, results};
        responded_.notify_all();
        return;
    }
    std::shared_ptr<PortalSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (name == "Closed" && session && session->handle() == path) {
        session->end(kSessionClosed);
    } else if (name == "NameOwnerChanged" && body != nullptr &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        const gchar* newOwner = nullptr;
        g_variant_get(body, "(&s&s&s)", nullptr, nullptr, &newOwner);
        if (session && newOwner != nullptr && *newOwner == '\0') session->end(kPortalGone);
    }
}

std::string PortalDesktop::newToken() {
    return "deskling" + std::to_string(::getpid()) + "_" + std::to_string(++tokens_);
}

GVariant* PortalDesktop::request(const char* interface, const char* method, GVariant* parameters,
                                 const std::string& token, bool dialog, std::string& error) {
    // The Request's path is known before the call, so a quick answer is not missed.
    std::string path =
        std::string(kPortalPath) + "/request/" + senderPart(connection_) + "/" + token;
    GError* failure = nullptr;
    GVariant* reply = nullptr;
    {
        // The portal reads /proc/PID/root when a connection's first call arrives.
        const ProcessShown shown;
        reply = g_dbus_connection_call_sync(
            connection_, kPortal, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
    }
    if (reply == nullptr) {
        error = kPortalFailed + takeMessage(failure, "no reply");
        return nullptr;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (path != handle) path = handle;  // a portal older than handle_token
    g_variant_unref(reply);

    std::unique_lock lock(responses_mutex_);
    const bool answered = responded_.wait_for(lock, dialog ? kDialogDeadline : kStepDeadline, [&] {
        return responses_.count(path) != 0 || !answering();
    });
    auto found = responses_.find(path);
    if (!answered || found == responses_.end()) {
        lock.unlock();
        g_dbus_connection_call(connection_, kPortal, path.c_str(), kRequest, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        error = answered ? std::string(kPortalGone)
                : dialog ? std::string(kNoAnswer)
                         : kPortalFailed + std::string("no answer in time.");
        return nullptr;
    }
    const auto [code, results] = found->second;
    responses_.erase(found);
    lock.unlock();
    if (code == 0) return results;
    if (results != nullptr) g_variant_unref(results);
    if (!dialog) {
        // No dialog at this step: the portal (or its backend, when it cannot reach it) ended it.
        error = kPortalFailed + std::string(method) + " ended with response " +
                std::to_string(code) + ".";
    } else {
        error = code == 1   ? std::string(kRefused)
                : code == 2 ? std::string(kDismissed)
                            : kPortalFailed + std::string("error.");
    }
    return nullptr;
}

std::shared_ptr<PortalSession> PortalDesktop::currentSession() const {
    std::lock_guard lock(mutex_);
    return session_ && !session_->ended() ? session_ : nullptr;
}

void PortalDesktop::closeSession() {
    std::shared_ptr<PortalSession> session;
    {
        std::lock_guard lock(mutex_);
        session = std::move(session_);
    }
    // Closed here, outside the lock that the bus filter takes.
    session.reset();
}

std::shared_ptr<PortalSession> PortalDesktop::session(std::string& error) {
    std::lock_guard making(making_);
    if (auto running = currentSession()) return running;
    if (!answering()) {
        error = kPortalGone;
        return nullptr;
    }
    auto made = startSession(error);
    std::shared_ptr<PortalSession> failed;
    {
        // A failed session is closed outside the lock, which the bus filter takes.
        std::lock_guard lock(mutex_);
        failed = std::move(session_);
        session_ = made;
    }
    return made;
}

std::shared_ptr<PortalSession> PortalDesktop::startSession(std::string& error) {
    std::string why;
    const auto failed = [&](std::string sentence) {
        error = std::move(sentence);
        return nullptr;
    };

    // CreateSession.
    std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(newToken().c_str()));
    GVariant* results = request(kRemoteDesktop, "CreateSession", g_variant_new("(a{sv})", &options),
                                token, false, why);
    if (results == nullptr) return failed(why);
    const gchar* handle = nullptr;
    std::string sessionHandle;
    if (g_variant_lookup(results, "session_handle", "&s", &handle)) sessionHandle = handle;
    g_variant_unref(results);
    if (sessionHandle.empty()) return failed(kPortalFailed + std::string("no session."));
    // From here on the destructor closes the session on every way out.
    auto session = std::make_shared<PortalSession>(connection_, sessionHandle);
    {
        std::lock_guard lock(mutex_);
        session_ = session;  // so that its Closed signal is heard
    }

    // SelectDevices, with persistence where the portal keeps it.
    const std::uint32_t devices =
        deviceTypes_ == 0 ? (kKeyboard | kPointer) : deviceTypes_ & (kKeyboard | kPointer);
    if (devices == 0) return failed(kNoInput);
    const bool persists = version_ >= 2 && tokenFolderUsable(address_.tokenFile);
    token = newToken();
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(devices));
    if (persists) {
        g_variant_builder_add(&options, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (auto restore = readToken(address_.tokenFile)) {
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(restore->c_str()));
        }
    }
    results =
        request(kRemoteDesktop, "SelectDevices",
                g_variant_new("(oa{sv})", sessionHandle.c_str(), &options), token, false, why);
    if (results == nullptr) return failed(why);
    g_variant_unref(results);

    // SelectSources: one monitor, the pointer beside the picture where the portal can.
    token = newToken();
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if ((cursorModes_ & kCursorMetadata) != 0) {
        g_variant_builder_add(&options, "{sv}", "cursor_mode",
                              g_variant_new_uint32(kCursorMetadata));
        session->cursorMetadata_ = true;
    } else if ((cursorModes_ & kCursorEmbedded) != 0) {
        g_variant_builder_add(&options, "{sv}", "cursor_mode",
                              g_variant_new_uint32(kCursorEmbedded));
    }
    results =
        request(kScreenCast, "SelectSources",
                g_variant_new("(oa{sv})", sessionHandle.c_str(), &options), token, false, why);
    if (results == nullptr) return failed(why);
    g_variant_unref(results);

    // Start: the dialog, unless a kept permission answers it.
    token = newToken();
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    results =
        request(kRemoteDesktop, "Start",
                g_variant_new("(osa{sv})", sessionHandle.c_str(), "", &options), token, true, why);
    if (results == nullptr) return failed(why);
    guint32 granted = 0;
    g_variant_lookup(results, "devices", "u", &granted);
    GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    const gchar* restore = nullptr;
    std::string newRestore;
    if (g_variant_lookup(results, "restore_token", "&s", &restore)) newRestore = restore;
    g_variant_unref(results);
    if (streams == nullptr || g_variant_n_children(streams) == 0) {
        if (streams != nullptr) g_variant_unref(streams);
        return failed(kNoStream);
    }
    GVariant* properties = nullptr;
    g_variant_get_child(streams, 0, "(u@a{sv})", &session->nodeID_, &properties);
    g_variant_unref(streams);
    g_variant_lookup(properties, "size", "(ii)", &session->width_, &session->height_);
    g_variant_unref(properties);
    if ((granted & (kKeyboard | kPointer)) == 0) return failed(kNoInput);
    if (persists) {
        // The portal takes each token once: the new one replaces it. Without one (the person
        // allowed this time only) the old is spent and goes. A token that cannot be kept only
        // costs a dialog at the next start.
        std::error_code ignored;
        if (newRestore.empty()) {
            std::filesystem::remove(address_.tokenFile, ignored);
        } else {
            xdg::writeFileAtomically(address_.tokenFile, newRestore, 0600);
        }
    }

    // The PipeWire connection the portal opens for this session's streams.
    GUnixFDList* fds = nullptr;
    GError* failure = nullptr;
    GVariant* reply = nullptr;
    {
        // The portal reads /proc/PID/root when a connection's first call arrives.
        const ProcessShown shown;
        reply = g_dbus_connection_call_with_unix_fd_list_sync(
            connection_, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", sessionHandle.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &failure);
    }
    if (reply == nullptr) return failed(kPortalFailed + takeMessage(failure, "no PipeWire."));
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds != nullptr) {
        session->pipewireFd_ = g_unix_fd_list_get(fds, index, nullptr);
        g_object_unref(fds);
    }
    if (session->ended()) return failed(kSessionClosed);
    // GNOME's portal makes the session's keyboard at its first use, and clients bind it only
    // then: that first key would reach nobody. A key without a symbol (KEY_UNKNOWN) makes it now.
    constexpr gint32 kUnknownKey = 240;
    for (guint32 state : {1u, 0u}) {
        session->notify("NotifyKeyboardKeycode", g_variant_new("(oa{sv}iu)", sessionHandle.c_str(),
                                                               nullptr, kUnknownKey, state));
    }
    return session;
}

}  // namespace deskling::platform::portal
