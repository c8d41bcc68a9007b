// The "Hash marks" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Hash marks page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropHashMarks : public CPropPage
{
public:
    CPropHashMarks()
        : CPropPage(kDialogId, "Hash marks")
    {
    }

    static constexpr int kDialogId = 705;
};
