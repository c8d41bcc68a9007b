// The "View" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the View page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropMonitors : public CPropPage
{
public:
    CPropMonitors()
        : CPropPage(kDialogId, "View")
    {
    }

    static constexpr int kDialogId = 701;
};
