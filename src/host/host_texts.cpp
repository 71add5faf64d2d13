#include "host/host_texts.h"

namespace deskling::HostText {

std::string fillIn(std::string_view sentence, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(sentence.size());
    for (std::size_t at = 0; at < sentence.size(); ++at) {
        const char next = at + 1 < sentence.size() ? sentence[at + 1] : '\0';
        if (sentence[at] == '%' && next >= '1' && next <= '9' &&
            static_cast<std::size_t>(next - '1') < values.size()) {
            out += values[static_cast<std::size_t>(next - '1')];
            ++at;
        } else {
            out += sentence[at];
        }
    }
    return out;
}

}  // namespace deskling::HostText
