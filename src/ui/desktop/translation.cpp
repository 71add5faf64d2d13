#include "ui/desktop/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace deskling::ui {

bool installTranslation(QCoreApplication& application, const QLocale& locale) {
    static QTranslator* installed = nullptr;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto translator = std::make_unique<QTranslator>(&application);
    // Finds deskling-host_de_AT, then deskling-host_de, for the locale's languages in order.
    if (!translator->load(locale, QStringLiteral("deskling-host"), QStringLiteral("_"),
                          QStringLiteral(":/deskling/translations"))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    installed = translator.release();
    return true;
}

}  // namespace deskling::ui
