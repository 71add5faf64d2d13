#include <gtest/gtest.h>

#include <QCoreApplication>

// The reporter gathers a turn's signals with a Qt timer, so the tests have an application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
