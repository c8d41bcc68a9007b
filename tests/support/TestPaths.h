// The folders the tests read from. Only TestPaths.cpp is compiled with them, so that every
// other test source compiles to the same object in any clone and the compiler cache serves it.
#pragma once

#include <string>

// The source tree the build was configured from.
std::string TestSourceDir();
// The tests' fixtures (tests/fixtures of the source tree).
std::string TestDataDir();
