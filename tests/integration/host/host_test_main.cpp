#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

// The host runs on a Qt event loop, with its preferences in a throwaway folder so the
// user's own are never touched.
int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", config.path().toUtf8());
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
