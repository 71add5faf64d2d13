// Any payload either decodes or yields nothing; whatever decodes encodes again and decodes back
// to the same record.
#include <cstdlib>

#include "protocol/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = deskling::DesktopHello::decode(std::span(data, size));
    if (!decoded) return 0;
    const auto encoded = decoded->encode();
    if (!encoded) std::abort();
    const auto again = deskling::DesktopHello::decode(*encoded);
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
