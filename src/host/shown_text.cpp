#include "host/shown_text.h"

#include <QChar>
#include <QList>
#include <QString>

#include "host/text_prefix.h"

namespace deskling {
namespace {

bool breaksLine(char32_t c) {
    return c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Invisible characters that change how the text around them is ordered on screen.
bool isBidiFormatting(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

}  // namespace

std::string shownText(std::string_view text) {
    const QString input = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(input.size());
    bool blankPending = false;
    for (const uint code : input.toUcs4()) {
        const auto c = static_cast<char32_t>(code);
        if (breaksLine(c)) {
            blankPending = true;
            continue;
        }
        if (QChar::category(c) == QChar::Other_Control || isBidiFormatting(c)) continue;
        // One blank where a break was, none at either end and none beside a blank already there.
        if (blankPending && !out.isEmpty() && !out.back().isSpace() && !QChar::isSpace(c)) {
            out.append(QLatin1Char(' '));
        }
        blankPending = false;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out.toStdString();
}

std::string shownName(std::string_view name, int count, std::string_view fallback) {
    std::string shown = firstCharacters(shownText(name), count);
    const bool blank = QString::fromStdString(shown).trimmed().isEmpty();
    return blank ? std::string(fallback) : shown;
}

}  // namespace deskling
