#include "ui/desktop/pairing_image.h"

#include <qrencode.h>

#include <memory>

namespace deskling::ui {

std::optional<QImage> pairingImage(const QString& payload) {
    if (payload.isEmpty()) return std::nullopt;
    const QByteArray bytes = payload.toUtf8();
    // Byte mode keeps the message exactly as given; version 0 lets the encoder pick the
    // smallest symbol that holds it.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;

    const int modules = code->width;
    const int side = modules + 2 * pairingImageQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    image.fill(0xff);
    for (int y = 0; y < modules; ++y) {
        uchar* row = image.scanLine(y + pairingImageQuietZone) + pairingImageQuietZone;
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte is its colour: 1 is dark.
            if (code->data[y * modules + x] & 1) row[x] = 0;
        }
    }
    return image;
}

}  // namespace deskling::ui
