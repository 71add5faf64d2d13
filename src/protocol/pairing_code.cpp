#include "protocol/pairing_code.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <span>
#include <system_error>
#include <vector>

#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace deskling::FerrowickProtocol {

namespace {

constexpr std::size_t codeLength = 12;
constexpr std::size_t groupLength = 4;

void fillRandom(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}

// The user-perceived characters that remain after upper-casing and dropping separators.
std::vector<QString> normalizedCharacters(std::string_view text) {
    // A leading byte order mark is a character like any other here (QString::fromUtf8 would
    // silently drop it), and invalid bytes become U+FFFD.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    const QString upper =
        QString(decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))))
            .toUpper();
    std::vector<QString> characters;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, upper);
    qsizetype start = 0;
    while (boundaries.toNextBoundary() != -1) {
        const qsizetype end = boundaries.position();
        const QString character = upper.mid(start, end - start);
        start = end;
        // QChar::isSpace is exactly the White_Space property (U+0085 included; U+180E and
        // U+200B, which are not White_Space, excluded). A character is judged by its first
        // code point, so a space carrying a combining mark still counts as space.
        const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
                                   ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                   : character.at(0).unicode();
        if (QChar::isSpace(first) || character == u"-") continue;
        characters.push_back(character);
    }
    return characters;
}

}  // namespace

std::string newCode() {
    std::array<std::uint64_t, codeLength> draws{};
    fillRandom(std::span(reinterpret_cast<std::uint8_t*>(draws.data()), sizeof(draws)));
    std::string code;
    code.reserve(codeLength + 2);
    for (std::size_t i = 0; i < codeLength; ++i) {
        if (i > 0 && i % groupLength == 0) code.push_back('-');
        code.push_back(codeCharacter(draws[i]));
    }
    return code;
}

std::string normalizedCode(std::string_view text) {
    QString joined;
    for (const auto& character : normalizedCharacters(text)) joined += character;
    return joined.toStdString();
}

bool validCode(std::string_view text) {
    const auto characters = normalizedCharacters(text);
    if (characters.size() != codeLength) return false;
    for (const auto& character : characters) {
        if (character.size() != 1 || character.at(0).unicode() > 0x7F) return false;
        if (codeAlphabet.find(static_cast<char>(character.at(0).unicode())) ==
            std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace deskling::FerrowickProtocol
