#pragma once

#include <QLocale>

class QCoreApplication;

namespace deskling::ui {

// Installs the program's translation for `locale` (the user's, from LANGUAGE, LC_ALL,
// LC_MESSAGES or LANG) into `application`, replacing one installed before. English, the
// language of the sources, needs none. True when a translation was installed.
bool installTranslation(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace deskling::ui
