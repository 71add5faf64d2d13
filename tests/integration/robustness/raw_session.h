#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "child_process.h"
#include "running_host.h"

namespace deskling::robustness {

using testing::ChildProcess;

// A peer that completes the host's TLS handshake with the right code (openssl s_client) and
// then writes whatever the test gives it. Until stopAcknowledging(), it acknowledges once a
// second so that the host's unanswered-frame limit does not end it; each write() goes out whole
// between two acknowledgements.
class RawSession {
public:
    explicit RawSession(const RunningHost& host);
    ~RawSession();
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    bool write(const std::string& bytes);
    void stopAcknowledging();
    // Ends the connection from this side (end of input makes s_client close it).
    void close();
    ChildProcess& client() { return *client_; }

private:
    std::unique_ptr<ChildProcess> client_;
    std::mutex writing_;
    std::atomic<bool> acknowledging_{true};
    std::thread acknowledger_;
};

}  // namespace deskling::robustness
