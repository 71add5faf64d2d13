#include "protocol/json_text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace deskling::json_text {

namespace {

using Json = nlohmann::json;

// nlohmann's code for a number whose value overflows a double.
constexpr int kNumberOverflow = 406;

// A number token whose value overflows a double: its place among all number tokens of the
// text, in order, and its sign.
struct Overflow {
    std::size_t ordinal;
    bool negative;
};

// Builds the document like the reader's own DOM builder, except that the number tokens listed
// in `overflows` become infinities, whatever the (finite) token the text holds there.
class Builder {
public:
    Builder(Json& result, const std::vector<Overflow>& overflows)
        : dom_(result, false), overflows_(overflows) {}

    [[nodiscard]] bool overflowed() const { return overflowed_; }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        return infinite() ? dom_.number_float(*infinite_, {}) : dom_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return infinite() ? dom_.number_float(*infinite_, {}) : dom_.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return infinite() ? dom_.number_float(*infinite_, {}) : dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t size) { return dom_.start_object(size); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t size) { return dom_.start_array(size); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        overflowed_ = error.id == kNumberOverflow;
        return dom_.parse_error(position, token, error);
    }

private:
    // Counts one number token; true (with infinite_ set) when it is the next listed overflow.
    bool infinite() {
        const std::size_t ordinal = numbers_++;
        if (next_ == overflows_.size() || overflows_[next_].ordinal != ordinal) return false;
        constexpr double infinity = std::numeric_limits<double>::infinity();
        infinite_ = overflows_[next_++].negative ? -infinity : infinity;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const std::vector<Overflow>& overflows_;
    std::size_t next_ = 0;
    std::size_t numbers_ = 0;
    std::optional<double> infinite_;
    bool overflowed_ = false;
};

// Parses the whole text; nothing on any error. `overflowed` tells whether the error was a
// number beyond the double range.
std::optional<Json> build(std::string_view text, const std::vector<Overflow>& overflows,
                          bool& overflowed) {
    Json result;
    Builder builder(result, overflows);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    overflowed = builder.overflowed();
    if (!parsed) return std::nullopt;
    return result;
}

// The length of the JSON number token at the start of `text` (JSON's number grammar, longest
// match, as the reader scans it), or 0 when none starts there.
std::size_t numberLength(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return 0;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return 0;
    }
    return i;
}

// Whether the number token overflows a double, decided the way the reader decides it
// (strtod), but independent of the process locale.
bool overflowsDouble(std::string_view token) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string terminated(token);
    return std::isinf(strtod_l(terminated.c_str(), nullptr, cLocale));
}

// The text with every number token that overflows a double replaced by a finite one of the
// same sign, and where those tokens were. The scan follows the reader's tokens (strings with
// their escapes, literals, numbers, punctuation, white space) and gives up on anything it
// does not recognise as one: such a text is no JSON, and the reader refuses it anyway. Each
// replacement is a number token again, so the reader sees the same tokens in the same order.
std::optional<std::string> replaceOverflows(std::string_view text,
                                            std::vector<Overflow>& overflows) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t numbers = 0;
    if (text.starts_with("\xEF\xBB\xBF")) i = 3;  // the reader skips a byte-order mark
    out.append(text.substr(0, i));
    while (i < text.size()) {
        const char c = text[i];
        std::size_t length = 0;
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '{':
            case '}':
            case '[':
            case ']':
            case ',':
            case ':':
                length = 1;
                break;
            case '"':
                length = 1;
                while (i + length < text.size() && text[i + length] != '"') {
                    length += text[i + length] == '\\' ? 2 : 1;
                }
                if (i + length >= text.size()) return std::nullopt;  // unterminated
                ++length;
                break;
            case 't':
            case 'f':
            case 'n':
                for (const std::string_view literal : {"true", "false", "null"}) {
                    if (text.substr(i).starts_with(literal)) length = literal.size();
                }
                if (length == 0) return std::nullopt;
                break;
            default: {
                length = numberLength(text.substr(i));
                if (length == 0) return std::nullopt;
                const std::size_t ordinal = numbers++;
                if (overflowsDouble(text.substr(i, length))) {
                    overflows.push_back({ordinal, c == '-'});
                    out.append(c == '-' ? "-0" : "0");
                    i += length;
                    continue;
                }
                break;
            }
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    if (containsZeroByte(text)) return std::nullopt;
    try {
        bool overflowed = false;
        if (auto parsed = build(text, {}, overflowed)) return parsed;
        // Only a number beyond the double range takes the longer way.
        if (!overflowed) return std::nullopt;
        std::vector<Overflow> overflows;
        const auto replaced = replaceOverflows(text, overflows);
        if (!replaced) return std::nullopt;
        return build(*replaced, overflows, overflowed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace deskling::json_text
