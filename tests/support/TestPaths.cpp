/*
 * Hands out folder paths that are fixed when this source is compiled.
 */
#include "support/TestPaths.h"

std::string TestSourceDir()
{
    return QB_SOURCE_DIR;
}

std::string TestDataDir()
{
    return QB_TEST_DATA_DIR;
}
