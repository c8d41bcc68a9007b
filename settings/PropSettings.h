// The "Settings" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Settings page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropSettings : public CPropPage
{
public:
    CPropSettings()
        : CPropPage(kDialogId, "Settings")
    {
    }

    static constexpr int kDialogId = 700;
};
