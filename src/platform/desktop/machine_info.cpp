#include "platform/desktop/machine_info.h"

#include <cstdint>

namespace deskling::platform::desktop {
namespace {

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || isLineBreak(c); }

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t min = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2, min = 0x80, point = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, min = 0x800, point = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, min = 0x10000, point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = (point << 6) | (next & 0x3f);
        }
        if (point < min || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> environmentFileValue(std::string_view text, std::string_view key) {
    enum class State {
        preKey,
        key,
        preValue,
        value,
        valueEscape,
        singleQuoted,
        doubleQuoted,
        doubleQuotedEscape,
        comment,
        commentEscape,
    };
    State state = State::preKey;
    std::string currentKey;
    std::string value;
    std::size_t keyEnd = 0;    // length of the key without trailing white space
    std::size_t valueEnd = 0;  // length of the value without trailing unquoted blanks
    std::optional<std::string> found;

    const auto finish = [&] {
        currentKey.resize(keyEnd);
        value.resize(valueEnd);
        if (currentKey == key) found = value;
        currentKey.clear();
        value.clear();
        state = State::preKey;
    };
    const auto append = [&](char c, bool keep) {
        value.push_back(c);
        if (keep) valueEnd = value.size();
    };

    for (char c : text) {
        switch (state) {
            case State::preKey:
                if (c == '#' || c == ';') {
                    state = State::comment;
                } else if (!isBlank(c)) {
                    state = State::key;
                    currentKey.assign(1, c);
                    keyEnd = 1;
                }
                break;
            case State::key:
                if (isLineBreak(c)) {
                    currentKey.clear();  // a line without '=' sets nothing
                    state = State::preKey;
                } else if (c == '=') {
                    value.clear();
                    valueEnd = 0;
                    state = State::preValue;
                } else {
                    currentKey.push_back(c);
                    if (!isBlank(c)) keyEnd = currentKey.size();
                }
                break;
            case State::preValue:
                if (isLineBreak(c)) {
                    finish();
                } else if (c == '\'') {
                    state = State::singleQuoted;
                } else if (c == '"') {
                    state = State::doubleQuoted;
                } else if (c == '\\') {
                    state = State::valueEscape;
                } else if (!isBlank(c)) {
                    append(c, true);
                    state = State::value;
                }
                break;
            case State::value:
                if (isLineBreak(c)) {
                    finish();
                } else if (c == '\\') {
                    state = State::valueEscape;
                } else {
                    append(c, !isBlank(c));
                }
                break;
            case State::valueEscape:
                if (!isLineBreak(c)) append(c, true);  // else the lines are joined
                state = State::value;
                break;
            case State::singleQuoted:
                if (c == '\'') {
                    state = State::preValue;
                } else {
                    append(c, true);
                }
                break;
            case State::doubleQuoted:
                if (c == '"') {
                    state = State::preValue;
                } else if (c == '\\') {
                    state = State::doubleQuotedEscape;
                } else {
                    append(c, true);
                }
                break;
            case State::doubleQuotedEscape:
                if (c == '"' || c == '\\' || c == '`' || c == '$') {
                    append(c, true);
                } else if (c != '\n') {
                    append('\\', true);
                    append(c, true);
                }
                state = State::doubleQuoted;
                break;
            case State::comment:
                if (c == '\\') {
                    state = State::commentEscape;
                } else if (isLineBreak(c)) {
                    state = State::preKey;
                }
                break;
            case State::commentEscape:
                state = State::comment;
                break;
        }
    }
    switch (state) {
        case State::preValue:
        case State::value:
        case State::valueEscape:
        case State::singleQuoted:
        case State::doubleQuoted:
        case State::doubleQuotedEscape:
            finish();
            break;
        default:
            break;
    }
    return found;
}

bool isShowableName(std::string_view name) {
    if (name.empty() || !isUtf8(name)) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view text) {
    auto name = environmentFileValue(text, "PRETTY_HOSTNAME");
    if (!name || !isShowableName(*name)) return std::nullopt;
    return name;
}

}  // namespace deskling::platform::desktop
