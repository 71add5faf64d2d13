// Any text normalizes without failing; validity survives normalization, and a valid code's
// normalized form is exactly 12 alphabet characters.
#include <cstdlib>
#include <string_view>

#include "protocol/pairing_code.h"

namespace fp = deskling::FerrowickProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string normalized = fp::normalizedCode(text);
    const bool valid = fp::validCode(text);
    if (valid != fp::validCode(normalized)) std::abort();
    if (valid) {
        if (normalized.size() != 12) std::abort();
        for (const char character : normalized) {
            if (fp::codeAlphabet.find(character) == std::string_view::npos) std::abort();
        }
    }
    return 0;
}
