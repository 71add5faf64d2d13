#include "platform/qt/shown_translation.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace deskling::platform {
namespace {

// The translation of exactly this text, if the installed translation has one.
std::optional<QString> lookUp(const QString& text) {
    const QByteArray source = text.toUtf8();
    const QString translated = QCoreApplication::translate(shownTextContext, source.constData());
    if (translated != text) return translated;
    // A sentence with a number is marked with %1 in its place.
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QString pattern = text;
    pattern.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("%1"));
    const QByteArray patternSource = pattern.toUtf8();
    const QString filled = QCoreApplication::translate(shownTextContext, patternSource.constData());
    if (filled == pattern) return std::nullopt;
    return filled.arg(match.captured());
}

QString translated(const QString& text, int depth) {
    if (auto whole = lookUp(text)) return *whole;
    // Bounded: a sentence has a handful of pieces at most.
    if (depth == 0) return text;
    // A piece after a sentence keeps its blank; some are marked with it (" Ready for…").
    if (text.startsWith(QLatin1Char(' ')))
        return QLatin1Char(' ') + translated(text.mid(1), depth - 1);
    for (const QString& joint : {QStringLiteral(": "), QStringLiteral(". ")}) {
        // The longest marked first piece wins ("Couldn’t capture the screen: " over a shorter
        // sentence inside it). A first piece ending in ": " is marked with its blank.
        for (qsizetype at = text.lastIndexOf(joint); at > 0; at = text.lastIndexOf(joint, at - 1)) {
            const qsizetype cut = joint == QStringLiteral(": ") ? at + 2 : at + 1;
            if (auto first = lookUp(text.left(cut)))
                return *first + translated(text.mid(cut), depth - 1);
        }
    }
    // A marked last piece after a sentence the translation does not know.
    for (qsizetype at = text.indexOf(QStringLiteral(". ")); at > 0;
         at = text.indexOf(QStringLiteral(". "), at + 1)) {
        const QString last = text.mid(at + 1);
        if (lookUp(last) || lookUp(last.mid(1))) {
            return translated(text.left(at + 1), depth - 1) + translated(last, depth - 1);
        }
    }
    return text;
}

}  // namespace

QString translatedShownText(std::string_view english) {
    const QString text = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
    if (text.isEmpty()) return text;
    return translated(text, 4);
}

}  // namespace deskling::platform
