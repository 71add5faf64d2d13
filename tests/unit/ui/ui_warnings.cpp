#include "ui_warnings.h"

#include <QMutex>

#include <cstdio>

namespace deskling::testing {

namespace {

QMutex mutex;
QStringList warnings;

void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // The offscreen platform cannot stack windows; the window asks it to when presented.
    if (message == QLatin1String("This plugin does not support raise()")) return;
    QMutexLocker lock(&mutex);
    warnings.append(message);
}

}  // namespace

void collectQtWarnings() { qInstallMessageHandler(handler); }

QStringList takeQtWarnings() {
    QMutexLocker lock(&mutex);
    QStringList taken;
    taken.swap(warnings);
    return taken;
}

}  // namespace deskling::testing
