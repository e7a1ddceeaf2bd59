/*
 * Runs the tests under a QApplication, choosing the offscreen platform beforehand because Qt reads
 * that variable when the application is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "ModelSeams.h"
#include "test_env.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    isolateTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    connectTestSeams();
    const int rc = RUN_ALL_TESTS();
    removeTestEnvironment();
    return rc;
}
