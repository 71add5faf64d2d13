#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace deskling::ui {

// Modules of quiet zone around the symbol, as QR readers expect.
inline constexpr int pairingImageQuietZone = 4;

// The pairing QR for `payload` (its UTF-8 bytes, error correction level M): one pixel per
// module, quiet zone included, black on white. Nothing for an empty payload or when the
// text does not fit in a QR symbol.
std::optional<QImage> pairingImage(const QString& payload);

}  // namespace deskling::ui
