// The spine label tool's settings ("General"): the application keeps them and the Customize
// record carries a copy of them while the sheet is open.
#pragma once

#include "platform/WinTypes.h"

#include <string>

struct CSpineLabelSettings {
    int labelType = 0;
    int vertebrae = 0;
    int interspace = 0;
    BOOL l6 = FALSE;
    BOOL reverse = FALSE;
    BOOL lines = FALSE;
    std::string regions[4] = { "C", "T", "L", "S" };
    double sizes[12] = { 20, 10, 30, 20, 40, 30, 30, 30, 20, 8, 40, 16 };
};
