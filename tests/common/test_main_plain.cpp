/*
 * Runs the tests without Qt, isolating the environment before seams or tests use it.
 */
#include <gtest/gtest.h>

#include "ModelSeams.h"
#include "test_env.h"

int main(int argc, char** argv) {
    isolateTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    connectTestSeams();
    const int rc = RUN_ALL_TESTS();
    removeTestEnvironment();
    return rc;
}
