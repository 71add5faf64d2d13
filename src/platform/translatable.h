#pragma once

// Sentences people read are written as QT_TRANSLATE_NOOP("Deskling", "..."): the English text
// itself, collected by lupdate into the translations and translated where it is shown
// (platform/qt/shown_translation.h). Libraries built without Qt get the definition Qt has.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
