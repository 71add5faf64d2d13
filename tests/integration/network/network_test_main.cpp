#include <gtest/gtest.h>
#include <QCoreApplication>

// The network backend runs on a Qt event loop; the tests spin it while they wait.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
