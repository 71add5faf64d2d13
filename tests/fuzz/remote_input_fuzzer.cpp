// Any payload either decodes or yields nothing; whatever decodes encodes again and decodes back
// to the same record. A number beyond the double range decodes as infinity, which JSON cannot
// spell: such a record is never encoded.
#include <cmath>
#include <cstdlib>

#include "protocol/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = deskling::RemoteInput::decode(std::span(data, size));
    if (!decoded) return 0;
    if (std::isnan(decoded->x) || std::isnan(decoded->y)) std::abort();
    const auto encoded = decoded->encode();
    const bool finite = std::isfinite(decoded->x) && std::isfinite(decoded->y);
    if (encoded.has_value() != finite) std::abort();
    if (!encoded) return 0;
    const auto again = deskling::RemoteInput::decode(*encoded);
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
