#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace deskling::robustness {

// A TLS-PSK client on OpenSSL itself, independent of the host's Qt stack, so that a test decides
// every read and write: it can acknowledge frames without reading them, and it tells whether the
// host ended the session with close_notify.
class TlsPeer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        // The local address to connect from; empty lets the system choose.
        std::string source;
        // SO_RCVBUF in bytes, 0 for the system's.
        int receiveBuffer = 0;
    };

    TlsPeer(std::uint16_t port, const std::string& code, const Options& options);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    // Whether the TLS handshake finished (within 10 s of construction).
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Writes all of `bytes` within 5 s; false when it could not.
    bool write(const std::string& bytes);

    enum class Ending { closeNotify, withoutCloseNotify, stillOpen };
    // Reads and throws away what the host sends until it ends the session or `seconds` pass.
    Ending readUntilEnd(double seconds);

private:
    static unsigned int pskCallback(SSL* ssl, const char* hint, char* identity,
                                    unsigned int maxIdentityLength, unsigned char* psk,
                                    unsigned int maxPskLength);

    std::string code_;
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool ready_ = false;
    std::string failure_;
};

const char* describe(TlsPeer::Ending ending);

}  // namespace deskling::robustness
