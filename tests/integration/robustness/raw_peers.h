#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace deskling::robustness {

using testing::ChildProcess;

// A plain TCP connection to the host on loopback; closed when it goes.
class TcpPeer {
public:
    explicit TcpPeer(std::uint16_t port);
    // From the loopback address `source` (another 127.x.y.z stands for another machine).
    TcpPeer(std::uint16_t port, const std::string& source);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }
    // False once the host no longer takes bytes.
    bool send(const std::string& bytes);
    void shutdownWriting();
    // Waits up to `seconds` for the host to end the connection (end of stream or reset); true
    // when it did. Whatever the host sent meanwhile is added to received().
    bool waitUntilClosed(double seconds);
    [[nodiscard]] const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

// The TLS-PSK key for `code` as hex, as openssl and gnutls-cli take it.
std::string pskHex(const std::string& code);

// `openssl s_client` on loopback with `options` after the address; standard input is sent to
// the host as it is written, what comes back is thrown away.
std::unique_ptr<ChildProcess> openssl(std::uint16_t port, const std::vector<std::string>& options);
// `gnutls-cli` on loopback with `options`.
std::unique_ptr<ChildProcess> gnutls(std::uint16_t port, const std::vector<std::string>& options);
// The options of a client that speaks the host's TLS with `code`, passing raw bytes.
std::vector<std::string> pairedOptions(const std::string& code);

// Whether an openssl/gnutls client reported a finished handshake on standard error.
bool handshakeCompleted(const ChildProcess& client);

// A packet as on the wire: 4-byte big-endian length, kind byte, payload.
std::string packet(std::uint8_t kind, const std::string& payload);
// A header only, announcing `length` bytes.
std::string header(std::uint32_t length, std::uint8_t kind);
// `json` padded with trailing spaces (still valid JSON) to exactly `length` bytes.
std::string padded(std::string json, std::size_t length);

// Open file descriptors and resident memory of process `pid`.
std::size_t openFileCount(int pid);
std::size_t residentBytes(int pid);

}  // namespace deskling::robustness
