#pragma once

#include <optional>
#include <string_view>

#include "pairing/pairing_qr.h"

namespace deskling::device {

// Reads the text a pairing QR code carries: "ferrowick-pair:" followed by standard Base64 of the
// record's JSON. Nothing when the prefix, the Base64 or the record is wrong.
std::optional<PairingQR> readPairingPayload(std::string_view text);

}  // namespace deskling::device
