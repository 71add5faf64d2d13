#include <gtest/gtest.h>

#include <QCoreApplication>

// Processes and sockets of Qt want an application, even when only waited on.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
