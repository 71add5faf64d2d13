#include "host/text_prefix.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace deskling {

std::string firstCharacters(std::string_view text, int count) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return string.toStdString();
        end = next;
    }
    return string.left(end).toStdString();
}

}  // namespace deskling
