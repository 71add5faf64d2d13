#include "rfb_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace deskling::bench {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put16(std::uint8_t* p, unsigned v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// VNC authentication: the challenge coded with DES under the password, each key byte with its
// bits in reverse order. Triple DES with three equal keys is single DES, and stays in
// OpenSSL's default provider.
std::array<std::uint8_t, 16> vncResponse(const std::string& password,
                                         const std::array<std::uint8_t, 16>& challenge) {
    std::array<std::uint8_t, 24> key{};
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint8_t byte = i < password.size() ? std::uint8_t(password[i]) : 0;
        std::uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed |= std::uint8_t(((byte >> bit) & 1) << (7 - bit));
        key[i] = key[i + 8] = key[i + 16] = reversed;
    }
    std::array<std::uint8_t, 16> out{};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    const bool ok =
        context &&
        EVP_EncryptInit_ex(context, EVP_des_ede3_ecb(), nullptr, key.data(), nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
        EVP_EncryptUpdate(context, out.data(), &length, challenge.data(), 16) == 1 && length == 16;
    EVP_CIPHER_CTX_free(context);
    if (!ok) fail("DES is not available for VNC authentication");
    return out;
}

std::uint16_t freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (s >= 0) ::close(s);
        fail("no free loopback port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

int connectLoopback(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// Runs `arguments` with `input` on its standard input and its standard output into `outputFd`.
bool runFiltered(const std::vector<std::string>& arguments, const std::string& input,
                 int outputFd) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[0], 0);
        ::dup2(outputFd, 1);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    if (pid < 0) {
        ::close(pipeFds[1]);
        return false;
    }
    const bool written = ::write(pipeFds[1], input.data(), input.size()) == ssize_t(input.size());
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

RfbClient::RfbClient(std::uint16_t port, const std::string& password, double timeoutSeconds) {
    const double deadline = now() + timeoutSeconds;
    while ((socket_ = connectLoopback(port)) < 0) {
        if (now() > deadline) fail("the VNC server never accepted a connection");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    char version[12];
    readExactly(version, sizeof version, deadline);
    if (std::memcmp(version, "RFB 003.", 8) != 0) fail("the server does not speak RFB");
    writeAll("RFB 003.008\n", 12);
    std::uint8_t count = 0;
    readExactly(&count, 1, deadline);
    if (count == 0) fail("the VNC server refused the connection");
    std::vector<std::uint8_t> types(count);
    readExactly(types.data(), count, deadline);
    if (std::find(types.begin(), types.end(), 2) == types.end()) {
        fail("the VNC server does not offer VNC authentication");
    }
    const std::uint8_t chosen = 2;
    writeAll(&chosen, 1);
    std::array<std::uint8_t, 16> challenge{};
    readExactly(challenge.data(), challenge.size(), deadline);
    const auto response = vncResponse(password, challenge);
    writeAll(response.data(), response.size());
    std::uint8_t result[4];
    readExactly(result, 4, deadline);
    if (be32(result) != 0) fail("the VNC server refused the password");

    const std::uint8_t shared = 1;
    writeAll(&shared, 1);
    std::uint8_t init[24];
    readExactly(init, sizeof init, deadline);
    width_ = be16(init);
    height_ = be16(init + 2);
    std::vector<std::uint8_t> name(be32(init + 20));
    if (name.size() > 4096) fail("the VNC server's name is too long");
    readExactly(name.data(), name.size(), deadline);

    // 32 bits per pixel, depth 24, little-endian true colour: 4 bytes a pixel as read.
    std::uint8_t format[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0};
    writeAll(format, sizeof format);
    std::uint8_t encodings[8] = {2, 0, 0, 1, 0, 0, 0, 0};  // raw only
    writeAll(encodings, sizeof encodings);
    requestUpdate(false);
    if (!nextUpdate(timeoutSeconds)) fail("the VNC server sent no picture");
}

RfbClient::~RfbClient() {
    if (socket_ >= 0) ::close(socket_);
}

void RfbClient::pointer(int x, int y) {
    std::uint8_t event[6] = {5, 0};
    put16(event + 2, unsigned(x));
    put16(event + 4, unsigned(y));
    writeAll(event, sizeof event);
}

void RfbClient::requestUpdate(bool incremental) {
    std::uint8_t request[10] = {3, std::uint8_t(incremental ? 1 : 0)};
    put16(request + 6, unsigned(width_));
    put16(request + 8, unsigned(height_));
    writeAll(request, sizeof request);
}

std::optional<std::vector<RfbClient::Rect>> RfbClient::nextUpdate(double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        if (!readable(deadline)) return std::nullopt;
        // Once a message has begun, the rest of it must come within a few seconds.
        const double messageDeadline = std::max(deadline, now() + 5);
        std::uint8_t type = 0;
        readExactly(&type, 1, messageDeadline);
        switch (type) {
            case 0: {
                std::uint8_t header[3];
                readExactly(header, 3, messageDeadline);
                std::vector<Rect> rects(be16(header + 1));
                for (Rect& rect : rects) {
                    std::uint8_t r[12];
                    readExactly(r, 12, messageDeadline);
                    rect = {be16(r), be16(r + 2), be16(r + 4), be16(r + 6)};
                    if (be32(r + 8) != 0) fail("the VNC server used an encoding not asked for");
                    scratch_.resize(std::size_t(rect.width) * std::size_t(rect.height) * 4);
                    readExactly(scratch_.data(), scratch_.size(), messageDeadline);
                }
                requestUpdate(true);
                return rects;
            }
            case 1: {
                std::uint8_t header[5];
                readExactly(header, 5, messageDeadline);
                scratch_.resize(std::size_t(be16(header + 3)) * 6);
                readExactly(scratch_.data(), scratch_.size(), messageDeadline);
                break;
            }
            case 2:
                break;
            case 3: {
                std::uint8_t header[7];
                readExactly(header, 7, messageDeadline);
                const std::uint32_t length = be32(header + 3);
                if (length > (1u << 24)) fail("the VNC server sent too much cut text");
                scratch_.resize(length);
                readExactly(scratch_.data(), length, messageDeadline);
                break;
            }
            default:
                fail("the VNC server sent message type " + std::to_string(type));
        }
    }
}

bool RfbClient::waitUntilQuiet(double seconds, double limit) {
    const double end = now() + limit;
    while (now() < end) {
        if (!nextUpdate(std::min(seconds, end - now()))) return now() < end;
    }
    return false;
}

bool RfbClient::readable(double deadline) {
    for (;;) {
        const double left = deadline - now();
        if (left <= 0) return false;
        pollfd fd{socket_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left * 1000) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) fail("poll failed");
    }
}

void RfbClient::readExactly(void* into, std::size_t size, double deadline) {
    auto* at = static_cast<std::uint8_t*>(into);
    while (size > 0) {
        const ssize_t got = ::recv(socket_, at, size, MSG_DONTWAIT);
        if (got > 0) {
            at += got;
            size -= std::size_t(got);
        } else if (got == 0) {
            fail("the VNC server closed the connection");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!readable(deadline)) fail("the VNC server stopped sending");
        } else {
            fail(std::string("reading from the VNC server failed: ") + std::strerror(errno));
        }
    }
}

void RfbClient::writeAll(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t sent = ::send(socket_, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) fail("writing to the VNC server failed");
        at += sent;
        size -= std::size_t(sent);
    }
}

ScrapingVncServer::ScrapingVncServer(const std::string& display) {
    char folder[] = "/tmp/deskling-vnc.XXXXXX";  // mkdtemp makes it 0700
    if (!::mkdtemp(folder)) fail("cannot make a private folder for the VNC server");
    folder_ = folder;
    std::array<std::uint8_t, 8> random{};
    if (RAND_bytes(random.data(), int(random.size())) != 1) fail("no random password");
    static constexpr char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (const auto byte : random) password_ += letters[byte % (sizeof letters - 1)];

    const std::string passwordFile = folder_ + "/passwd";
    const int fd = ::open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write the VNC password file");
    const bool made = runFiltered({"/usr/bin/vncpasswd", "-f"}, password_ + "\n", fd);
    ::close(fd);
    if (!made) fail("vncpasswd -f failed (tigervnc-standalone-server installed?)");

    port_ = freeLoopbackPort();
    const std::vector<std::string> arguments = {
        "/usr/bin/X0tigervnc", "-display",       display,   "-localhost",    "-rfbport",
        std::to_string(port_), "-SecurityTypes", "VncAuth", "-PasswordFile", passwordFile,
        "-PollingCycle=5",     "-AlwaysShared"};
    const std::string log = folder_ + "/log";
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) fail("cannot start X0tigervnc");
}

ScrapingVncServer::~ScrapingVncServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace deskling::bench
