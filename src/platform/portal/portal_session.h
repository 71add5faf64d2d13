#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mutter/cast_end.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace deskling::platform::portal {

// Where to find the portal: its session bus, the PipeWire daemon its screen casts go through
// and the file that keeps the restore token. Empty fields mean those of the environment (the
// token beside the keyring file).
struct PortalAddress {
    std::string busAddress;
    std::string pipewireRemote;
    std::filesystem::path tokenFile;
};

// The restore token's file when none is given: beside the private keyring file.
std::filesystem::path defaultTokenFile();

// One remote desktop session of the portal with its screen cast of one monitor: the stream's
// node and size, and the session's end. Closed by the destructor.
class PortalSession {
public:
    PortalSession(GDBusConnection* connection, std::string handle);
    ~PortalSession();

    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    const std::string& handle() const { return handle_; }
    std::uint32_t nodeID() const { return nodeID_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool cursorMetadata() const { return cursorMetadata_; }
    // The PipeWire connection the portal opened for this session (-1: none).
    int pipewireFd() const { return pipewireFd_; }

    bool ended() const;
    // Ends the session with `reason`, once; listeners hear it.
    void end(const std::string& reason);
    // Told once, on any thread, when the session ends (at once when it has).
    int addListener(std::function<void(const std::string&)> listener);
    void removeListener(int id);

    // An input call on the session, without waiting for its reply.
    void notify(const char* method, GVariant* parameters);

private:
    friend class PortalDesktop;

    GDBusConnection* connection_;
    std::string handle_;
    std::uint32_t nodeID_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool cursorMetadata_ = false;
    int pipewireFd_ = -1;
    mutter::CastEnd end_;
};

// The portal on a private connection to the session bus. Its Request responses and session
// ends are read by a filter on GDBus's own thread, so waiting for them needs no loop.
class PortalDesktop {
public:
    static std::shared_ptr<PortalDesktop> open(const PortalAddress& address, std::string& error);
    ~PortalDesktop();

    const PortalAddress& address() const { return address_; }
    // The RemoteDesktop interface's version: 2 and later keep a session's permission.
    std::uint32_t remoteDesktopVersion() const { return version_; }
    // Whether the connection to the bus is still open.
    bool answering() const;

    // The running session, else a new one, which may show the portal's dialog: waits for the
    // answer (within a deadline). Null and `error` (a sentence) when it fails or is refused.
    std::shared_ptr<PortalSession> session(std::string& error);
    // The running session, else null; never waits.
    std::shared_ptr<PortalSession> currentSession() const;
    // Closes the running session, if any.
    void closeSession();

    // Called by the bus filter.
    void received(const std::string& path, const char* member, GVariant* body);

private:
    PortalDesktop() = default;
    std::shared_ptr<PortalSession> startSession(std::string& error);
    // A portal call whose answer comes as a Request's Response: the results (owned) when the
    // response is 0; null and `error` otherwise. `dialog` waits as long as a person may take.
    GVariant* request(const char* interface, const char* method, GVariant* parameters,
                      const std::string& token, bool dialog, std::string& error);
    std::string newToken();

    PortalAddress address_;
    GDBusConnection* connection_ = nullptr;
    unsigned filter_ = 0;
    std::uint32_t version_ = 1;
    std::uint32_t cursorModes_ = 0;
    std::uint32_t deviceTypes_ = 0;
    std::atomic<unsigned> tokens_{0};

    std::mutex responses_mutex_;
    std::condition_variable responded_;
    std::map<std::string, std::pair<std::uint32_t, GVariant*>> responses_;  // by request path

    mutable std::mutex mutex_;
    std::mutex making_;  // one session is made at a time
    std::shared_ptr<PortalSession> session_;
};

}  // namespace deskling::platform::portal
