// The window's tests run on Qt's offscreen platform with the software scene graph, and
// treat every warning Qt or QML prints as a failure of the test that caused it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "ui_warnings.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A session bus would only lend Qt a platform theme that is not under test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/deskling-test-bus");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    deskling::testing::collectQtWarnings();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
