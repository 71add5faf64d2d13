#include "platform/xdg/desktop_entry.h"

#include <cstdint>

namespace deskling::platform::xdg {

namespace {

constexpr std::string_view reservedCharacters = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escapedInsideQuotes = "\"`$\\";

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Undoes the escapes of a string value (\s \n \t \r \\); unknown escapes stay as written.
std::string unescapeStringValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> execValueFor(std::string_view program) {
    if (program.empty() || !validUtf8(program)) return std::nullopt;
    bool needsQuotes = false;
    for (char c : program) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7F)
            return std::nullopt;
        if (reservedCharacters.find(c) != std::string_view::npos || c == '\r') needsQuotes = true;
    }
    std::string argument;
    if (needsQuotes) argument += '"';
    for (char c : program) {
        if (needsQuotes && escapedInsideQuotes.find(c) != std::string_view::npos) argument += '\\';
        argument += c;
        // A lone '%' would start a field code.
        if (c == '%') argument += '%';
    }
    if (needsQuotes) argument += '"';

    // String-value escapes apply on top of the quoting, so a backslash inside the
    // quotes ends up written four times.
    std::string value;
    for (char c : argument) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::optional<std::string> programOfExecValue(std::string_view rawValue) {
    std::string value = unescapeStringValue(rawValue);
    std::size_t i = value.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    std::string argument;
    if (value[i] == '"') {
        for (++i;; ++i) {
            if (i >= value.size()) return std::nullopt;  // unterminated quotes
            char c = value[i];
            if (c == '"') break;
            if (c == '\\') {
                if (i + 1 >= value.size() ||
                    escapedInsideQuotes.find(value[i + 1]) == std::string_view::npos) {
                    return std::nullopt;
                }
                c = value[++i];
            }
            argument += c;
        }
        ++i;
        if (i < value.size() && value[i] != ' ' && value[i] != '\t') return std::nullopt;
    } else {
        auto end = value.find_first_of(" \t\n", i);
        argument = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    std::string program;
    for (std::size_t k = 0; k < argument.size(); ++k) {
        program += argument[k];
        if (argument[k] == '%') {
            if (k + 1 < argument.size() && argument[k + 1] == '%')
                ++k;
            else
                return std::nullopt;  // a field code is not part of a program path
        }
    }
    return program;
}

std::map<std::string, std::string> desktopEntryKeys(std::string_view fileText) {
    std::map<std::string, std::string> keys;
    bool inEntryGroup = false;
    std::size_t start = 0;
    while (start <= fileText.size()) {
        auto end = fileText.find('\n', start);
        std::string_view line = fileText.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? fileText.size() + 1 : end + 1;
        std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (trimmed[0] == '[') {
            inEntryGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup) continue;
        auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        // A repeated key takes its last value, as desktop launchers read it.
        keys[trim(std::string_view(trimmed).substr(0, equals))] =
            trim(std::string_view(trimmed).substr(equals + 1));
    }
    return keys;
}

}  // namespace deskling::platform::xdg
