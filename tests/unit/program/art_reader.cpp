#include "art_reader.h"

#include <string_view>

namespace deskling::testing {

std::optional<std::vector<std::vector<bool>>> readHalfBlockArt(
    const std::vector<std::string>& lines) {
    std::vector<std::vector<bool>> rows;
    for (const std::string& line : lines) {
        std::vector<bool> top;
        std::vector<bool> bottom;
        std::string_view rest = line;
        while (!rest.empty()) {
            if (rest.starts_with("\x1b[")) {
                const auto end = rest.find('m');
                if (end == std::string_view::npos) return std::nullopt;
                rest.remove_prefix(end + 1);
            } else if (rest.starts_with(" ")) {
                top.push_back(false), bottom.push_back(false), rest.remove_prefix(1);
            } else if (rest.starts_with("\u2588")) {
                top.push_back(true), bottom.push_back(true), rest.remove_prefix(3);
            } else if (rest.starts_with("\u2580")) {
                top.push_back(true), bottom.push_back(false), rest.remove_prefix(3);
            } else if (rest.starts_with("\u2584")) {
                top.push_back(false), bottom.push_back(true), rest.remove_prefix(3);
            } else {
                return std::nullopt;
            }
        }
        rows.push_back(std::move(top));
        rows.push_back(std::move(bottom));
    }
    return rows;
}

}  // namespace deskling::testing
