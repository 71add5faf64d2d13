#pragma once

// What a device scans to pair without typing: which host, the name its service is advertised
// under, and the pairing code in display form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deskling {

struct PairingQR {
    std::int64_t version = 1;
    std::string hostID;
    std::string name;
    std::string code;

    // Compact JSON with the keys sorted (code, hostID, name, version) and text written as UTF-8,
    // not escaped. Nothing when a field is not valid UTF-8.
    std::optional<std::string> json() const;

    // All four keys required: version a JSON integer within 64 bits, the others strings.
    // Unknown keys are ignored; anything else yields nothing.
    static std::optional<PairingQR> fromJSON(std::string_view json);

    friend bool operator==(const PairingQR&, const PairingQR&) = default;
};

inline constexpr std::string_view pairingPayloadPrefix = "ferrowick-pair:";

// The QR message: the prefix followed by the standard Base64 (with padding, no line breaks) of
// the record's JSON. Nothing when the JSON cannot be written.
std::optional<std::string> pairingPayload(const PairingQR& record);

}  // namespace deskling
