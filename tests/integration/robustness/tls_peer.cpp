#include "tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/secure_connection.h"

namespace deskling::robustness {
namespace {

using Clock = std::chrono::steady_clock;

void setTimeouts(int fd, int milliseconds) {
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::string sslErrors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += std::string(text.empty() ? "" : "; ") + buffer;
    }
    return text;
}

}  // namespace

TlsPeer::TlsPeer(std::uint16_t port, const std::string& code, const Options& options)
    : code_(code) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        failure_ = "socket: " + std::string(std::strerror(errno));
        return;
    }
    if (options.receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                     sizeof options.receiveBuffer);
    }
    if (!options.source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, options.source.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            failure_ = "bind: " + std::string(std::strerror(errno));
            return;
        }
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, options.address.c_str(), &remote.sin_addr);
    setTimeouts(fd_, 10'000);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        failure_ = "connect: " + std::string(std::strerror(errno));
        return;
    }

    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context_, "PSK-AES128-GCM-SHA256");
    SSL_CTX_set_psk_client_callback(context_, &TlsPeer::pskCallback);
    ssl_ = SSL_new(context_);
    SSL_set_app_data(ssl_, this);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
        failure_ = "handshake: " + sslErrors();
        return;
    }
    ready_ = true;
}

TlsPeer::~TlsPeer() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
}

unsigned int TlsPeer::pskCallback(SSL* ssl, const char*, char* identity,
                                  unsigned int maxIdentityLength, unsigned char* psk,
                                  unsigned int maxPskLength) {
    const auto* self = static_cast<const TlsPeer*>(SSL_get_app_data(ssl));
    const std::string_view name = SecureConnection::pskIdentity;
    const auto key = SecureConnection::preSharedKey(self->code_);
    if (name.size() + 1 > maxIdentityLength || key.size() > maxPskLength) return 0;
    std::memcpy(identity, name.data(), name.size());
    identity[name.size()] = '\0';
    std::copy(key.begin(), key.end(), psk);
    return static_cast<unsigned int>(key.size());
}

bool TlsPeer::write(const std::string& bytes) {
    if (!ready_) return false;
    setTimeouts(fd_, 5'000);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int count =
            SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

TlsPeer::Ending TlsPeer::readUntilEnd(double seconds) {
    if (!ready_) return Ending::withoutCloseNotify;
    setTimeouts(fd_, 200);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    char buffer[16384];
    while (Clock::now() < until) {
        const int count = SSL_read(ssl_, buffer, sizeof buffer);
        if (count > 0) continue;
        const int error = SSL_get_error(ssl_, count);
        if (error == SSL_ERROR_ZERO_RETURN) return Ending::closeNotify;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            continue;
        }
        ERR_clear_error();
        return Ending::withoutCloseNotify;
    }
    return Ending::stillOpen;
}

const char* describe(TlsPeer::Ending ending) {
    switch (ending) {
        case TlsPeer::Ending::closeNotify:
            return "close_notify";
        case TlsPeer::Ending::withoutCloseNotify:
            return "ended without close_notify";
        case TlsPeer::Ending::stillOpen:
            return "still open";
    }
    return "";
}

}  // namespace deskling::robustness
