#include "raw_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "transport/secure_connection.h"

namespace deskling::robustness {

TcpPeer::TcpPeer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TcpPeer::TcpPeer(std::uint16_t port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TcpPeer::~TcpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpPeer::send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void TcpPeer::shutdownWriting() { ::shutdown(fd_, SHUT_WR); }

bool TcpPeer::waitUntilClosed(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count == 0 || (count < 0 && errno == ECONNRESET)) return true;
        if (count > 0) received_.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string pskHex(const std::string& code) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : SecureConnection::preSharedKey(code)) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::unique_ptr<ChildProcess> openssl(std::uint16_t port, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"/usr/bin/openssl", "s_client", "-connect",
                                       "127.0.0.1:" + std::to_string(port)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(arguments);
}

std::unique_ptr<ChildProcess> gnutls(std::uint16_t port, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"/usr/bin/gnutls-cli", "-p", std::to_string(port),
                                       "127.0.0.1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(arguments);
}

std::vector<std::string> pairedOptions(const std::string& code) {
    return {"-tls1_2",
            "-psk",
            pskHex(code),
            "-psk_identity",
            std::string(SecureConnection::pskIdentity),
            "-cipher",
            "PSK-AES128-GCM-SHA256",
            "-brief",
            "-nocommands"};
}

bool handshakeCompleted(const ChildProcess& client) {
    const std::string error = client.standardError();
    return error.find("CONNECTION ESTABLISHED") != std::string::npos ||
           error.find("Handshake was completed") != std::string::npos;
}

std::string header(std::uint32_t length, std::uint8_t kind) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length), static_cast<char>(kind)};
}

std::string packet(std::uint8_t kind, const std::string& payload) {
    return header(static_cast<std::uint32_t>(payload.size()), kind) + payload;
}

std::string padded(std::string json, std::size_t length) {
    if (json.size() < length) json.append(length - json.size(), ' ');
    return json;
}

std::size_t openFileCount(int pid) {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

std::size_t residentBytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace deskling::robustness
