#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Every test process gets its own settings, data home and runtime folder.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    TestEnvironment::UsePrivateHome(home.path());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
