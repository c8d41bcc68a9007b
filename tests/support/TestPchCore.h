// Precompiled for the core's test programs (platform, base, server, data, setup): the core
// libraries' set and what most of their tests include, no Qt.
#pragma once
#include "cmake/pch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
