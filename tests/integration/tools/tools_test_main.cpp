#include <gtest/gtest.h>
#include <QCoreApplication>

// The test host runs on a Qt event loop, spun while the device process runs.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
