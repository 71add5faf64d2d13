#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deskling::bench {

// The least of an RFB 3.8 viewer that a pointer-to-picture figure needs: VNC authentication,
// 32-bit true colour, raw encoding only (no cursor pseudo-encoding, so the server draws the
// cursor into the picture) and pointer events. Every read is bounded by a deadline. Failures
// throw std::runtime_error with one sentence.
class RfbClient {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Connects to 127.0.0.1:port, authenticates with `password` and reads the whole picture once.
    RfbClient(std::uint16_t port, const std::string& password, double timeoutSeconds = 10);
    ~RfbClient();
    RfbClient(const RfbClient&) = delete;
    RfbClient& operator=(const RfbClient&) = delete;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

    void pointer(int x, int y);
    // Reads server messages for up to `seconds`: the rectangles of the first whole framebuffer
    // update read (and the next incremental request already sent), or nothing when none came.
    std::optional<std::vector<Rect>> nextUpdate(double seconds);
    // Reads updates until none has come for `seconds` (bounded by `limit`); false at the limit.
    bool waitUntilQuiet(double seconds, double limit);

private:
    void readExactly(void* into, std::size_t size, double deadline);
    bool readable(double deadline);
    void writeAll(const void* bytes, std::size_t size);
    void requestUpdate(bool incremental);

    int socket_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> scratch_;
};

// x0vncserver (its program X0tigervnc, without the Perl wrapper) scraping `display`, polling
// every 5 ms, on a loopback port with VNC authentication; the password file is private to
// this run.
class ScrapingVncServer {
public:
    explicit ScrapingVncServer(const std::string& display);
    ~ScrapingVncServer();
    ScrapingVncServer(const ScrapingVncServer&) = delete;
    ScrapingVncServer& operator=(const ScrapingVncServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] const std::string& password() const { return password_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    std::string folder_;
    std::string password_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace deskling::bench
