#pragma once

#include "platform/access_problem.h"
#include "platform/mutter/mutter_bus.h"
#include "platform/mutter/mutter_monitors.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace deskling::platform::mutter {

// Where to find Mutter: its session bus and the PipeWire daemon its screen
// casts go through. Empty fields mean those of the environment.
struct MutterAddress {
    std::string busAddress;
    std::string pipewireRemote;  // a socket path or name; empty: PipeWire's default
};

// One remote-desktop session of Mutter with its linked screen cast recording
// one monitor: the one stream whose node frames come from and whose
// coordinates absolute pointer motion uses. Made with every step waited for
// (each within a deadline); ended by Mutter, by its going away, or by the
// destructor.
class RemoteSession {
public:
    // Null with `error` (a sentence) when Mutter refuses or does not answer.
    static std::shared_ptr<RemoteSession> create(MutterBus& bus, const MutterMonitor& monitor,
                                                 bool embeddedCursor, std::string& error);
    ~RemoteSession();

    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    const MutterMonitor& monitor() const { return monitor_; }
    bool embeddedCursor() const { return embeddedCursor_; }
    std::uint32_t nodeID() const { return nodeID_; }
    const std::string& streamPath() const { return streamPath_; }

    // Whether Mutter still has the session; the sentence that says why not.
    bool ended() const;
    std::string endReason() const;
    bool capsLockOn() const { return capsLock_.load(); }

    // Ends the session with `reason`, once; listeners hear it.
    void end(const std::string& reason);
    // Asks Mutter to stop the session (its sharing indicator goes away), once,
    // unless Mutter closed it itself, and ends it.
    void stop();
    // Mutter closed the session, or went away.
    void closedByMutter(const std::string& reason);
    // Told once, on any thread, when the session ends; not after removeListener.
    int addListener(std::function<void(const std::string&)> listener);
    void removeListener(int id);

    // An input call on the session, without waiting for its reply.
    void notify(const char* method, GVariant* parameters);

private:
    RemoteSession(MutterBus& bus) : bus_(bus) {}

    MutterBus& bus_;
    MutterMonitor monitor_;
    bool embeddedCursor_ = false;
    std::string sessionPath_;
    std::string castPath_;
    std::string streamPath_;
    std::uint32_t nodeID_ = 0;
    std::vector<unsigned> subscriptions_;
    std::atomic<bool> capsLock_{false};
    std::atomic<bool> closedByMutter_{false};
    std::atomic<bool> stopSent_{false};
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::string endReason_;
    std::map<int, std::function<void(const std::string&)>> listeners_;
    int nextListener_ = 1;
};

// What a backend's three services share: the bus, the monitors as last
// reported, and the current session. Monitors are read again whenever Mutter
// says they changed, so listing them never waits on the bus.
class MutterDesktop {
public:
    static std::shared_ptr<MutterDesktop> open(const MutterAddress& address, std::string& error);
    ~MutterDesktop();

    const MutterAddress& address() const { return address_; }

    // The monitors as last read; nothing when they could not be read.
    std::optional<std::vector<MutterMonitor>> monitors() const;

    // Whether Mutter's remote desktop answers on an open bus: what the
    // permission checks report. Never waits.
    bool answering() const;
    // Answering, and the last session asked for was not refused.
    bool grantsSessions() const;
    // Why grantsSessions is false, and whether asking again may help; empty when it is true.
    AccessProblem problem() const;
    // Forgets a refusal, so the next session is asked for again.
    void forgetRefusal();

    // The current session when it is still running, else null.
    std::shared_ptr<RemoteSession> currentSession() const;

    // A running session that records `displayID` with or without the cursor:
    // the current one when it does, else a new one that replaces it. Waits for
    // Mutter (each step within a deadline); null and `error` when it fails.
    std::shared_ptr<RemoteSession> sessionFor(DisplayID displayID, bool embeddedCursor,
                                              std::string& error);

    // Makes a session for the main monitor on a worker thread when there is
    // none, one attempt at a time, for input that arrives before any stream.
    void ensureSessionInBackground();

    // Streams say when they start and stop: once none runs, the session is
    // stopped, so GNOME shows no sharing when nothing is shared. Input that
    // comes later makes a new one.
    void streamStarted();
    void streamStopped();

private:
    MutterDesktop() = default;
    void readMonitors();

    MutterAddress address_;
    std::unique_ptr<MutterBus> bus_;
    std::atomic<bool> mutterOwned_{false};
    mutable std::mutex mutex_;
    std::optional<std::vector<MutterMonitor>> monitors_;
    std::shared_ptr<RemoteSession> session_;
    bool refused_ = false;  // the last session asked for was refused
    std::mutex sessionMaking_;  // one session is made at a time
    std::atomic<bool> backgroundAttempt_{false};
    int runningStreams_ = 0;
    std::thread background_;
};

}  // namespace deskling::platform::mutter
