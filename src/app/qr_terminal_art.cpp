#include "app/qr_terminal_art.h"

#include <qrencode.h>

#include <memory>

namespace deskling::qr {
namespace {

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

constexpr std::string_view upperHalf = "\u2580";  // ▀
constexpr std::string_view lowerHalf = "\u2584";  // ▄
constexpr std::string_view fullBlock = "\u2588";  // █
constexpr std::string_view lightOnDark = "\x1b[97;40m";
constexpr std::string_view resetColors = "\x1b[0m";

}  // namespace

std::optional<Modules> encode(std::string_view text) {
    if (text.empty() || text.size() > 4096) return std::nullopt;
    std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return std::nullopt;
    Modules modules;
    modules.size = code->width;
    const auto count =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    modules.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i) modules.dark[i] = code->data[i] & 1;
    return modules;
}

std::vector<std::string> renderHalfBlocks(const Modules& modules, bool forceColors) {
    const int first = -quietZone;
    const int end = modules.size + quietZone;  // one past the last row and column
    std::vector<std::string> lines;
    for (int y = first; y < end; y += 2) {
        std::string line(forceColors ? lightOnDark : "");
        for (int x = first; x < end; ++x) {
            // Below the last row (an odd count) counts as quiet zone: light.
            const bool topLight = !modules.isDark(x, y);
            const bool bottomLight = y + 1 >= end || !modules.isDark(x, y + 1);
            if (topLight && bottomLight) {
                line += fullBlock;
            } else if (topLight) {
                line += upperHalf;
            } else if (bottomLight) {
                line += lowerHalf;
            } else {
                line += ' ';
            }
        }
        if (forceColors) line += resetColors;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> pairingQrLines(const std::string& payload, const TerminalInfo& terminal) {
    std::vector<std::string> out{"QR payload: " + payload};
    const auto modules = encode(payload);
    if (!modules) return out;
    const int columns = artColumns(*modules);
    if (!fitsTerminal(columns, terminal)) {
        out.push_back("(The terminal is narrower than the QR, which needs " +
                      std::to_string(columns) + " columns: widen it to see the QR.)");
        return out;
    }
    // Explicit colours make the art right on light and dark themes alike; a file or a pipe
    // gets plain characters, drawn for the usual dark terminal.
    for (auto& line : renderHalfBlocks(*modules, terminal.isTerminal && !terminal.noColor)) {
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace deskling::qr
