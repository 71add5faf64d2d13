#include "raw_session.h"

#include <chrono>

#include "raw_peers.h"

namespace deskling::robustness {

RawSession::RawSession(const RunningHost& host)
    : client_(openssl(host.port, pairedOptions(host.code))) {
    acknowledger_ = std::thread([this] {
        const std::string acknowledgement = packet(4, "");
        while (acknowledging_) {
            {
                std::lock_guard lock(writing_);
                if (acknowledging_) client_->write(acknowledgement);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
}

RawSession::~RawSession() {
    stopAcknowledging();
    close();
    client_->wait(5);
}

bool RawSession::write(const std::string& bytes) {
    std::lock_guard lock(writing_);
    return client_->write(bytes);
}

void RawSession::stopAcknowledging() {
    {
        std::lock_guard lock(writing_);
        acknowledging_ = false;
    }
    if (acknowledger_.joinable()) acknowledger_.join();
}

void RawSession::close() {
    std::lock_guard lock(writing_);
    client_->closeInput();
}

}  // namespace deskling::robustness
