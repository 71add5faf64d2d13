#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal.h"

namespace deskling::qr {

// A QR symbol's modules, row by row.
struct Modules {
    int size = 0;
    std::vector<std::uint8_t> dark;  // size * size, 1 for a dark module
    [[nodiscard]] bool isDark(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size &&
               dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(x)] != 0;
    }
};

// The light border every reader needs around the symbol, in modules.
inline constexpr int quietZone = 4;

// libqrencode at error-correction level M, 8-bit mode. Nothing when the text does not fit.
std::optional<Modules> encode(std::string_view text);

// Terminal columns the art takes: the symbol plus its quiet zone on both sides.
[[nodiscard]] inline int artColumns(const Modules& modules) { return modules.size + 2 * quietZone; }

// The symbol with its quiet zone as lines of half-block characters (two module rows per line:
// ▀ ▄ █ and space). LIGHT modules are the ones drawn, so the symbol reads dark-on-light
// where the glyphs are lighter than the background, as on a usual dark terminal.
// `forceColors` wraps every line in ANSI bright-white-on-black (and a reset), which makes
// that hold on any terminal theme; without it the lines are plain text.
std::vector<std::string> renderHalfBlocks(const Modules& modules, bool forceColors);

// What a person reading `terminal` is shown for a pairing QR: the payload line, then the art
// (in explicit colours on a colour terminal, plain for a file or pipe), or one line saying the
// terminal is too narrow for it.
std::vector<std::string> pairingQrLines(const std::string& payload, const TerminalInfo& terminal);

}  // namespace deskling::qr
