#include "pairing_payload.h"

#include <QByteArray>

namespace deskling::device {

std::optional<PairingQR> readPairingPayload(std::string_view text) {
    if (!text.starts_with(pairingPayloadPrefix)) return std::nullopt;
    text.remove_prefix(pairingPayloadPrefix.size());
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return PairingQR::fromJSON(std::string_view(decoded.decoded.constData(),
                                                static_cast<std::size_t>(decoded.decoded.size())));
}

}  // namespace deskling::device
