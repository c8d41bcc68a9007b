// Precompiled for the other test programs: the core tests' set, the upper libraries' Qt bases
// and what most of their tests include.
#pragma once
#include "support/TestPchCore.h"
#include "cmake/pch_ui.h"

#include <QtWidgets/QApplication>
