#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace deskling::testing {

// The colours a terminal uses where the output sets none.
enum class TerminalTheme { dark, light };

// Draws lines of half-block art as a terminal with `theme` shows them: a drawn half of a cell
// in the foreground colour, the other half in the background colour, the ANSI colour
// sequences applied (black and white only, which is all the art uses). Each module becomes
// `scale` × `scale` pixels of a grey PGM image. False when a line holds something else.
bool writeTerminalImage(const std::vector<std::string>& lines, TerminalTheme theme,
                        const QString& path, int scale = 4);

// What zbarimg reads from the image: the QR's text, or nothing.
std::optional<std::string> decodeQr(const QString& path);

// Whether zbarimg (Debian's zbar-tools) is installed.
bool haveQrDecoder();

}  // namespace deskling::testing
