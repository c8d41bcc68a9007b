// Precompiled for every test program: the libraries' set and what most tests include.
#pragma once
#include "cmake/pch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
