// The "Layout" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Layout page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropLayout : public CPropPage
{
public:
    CPropLayout()
        : CPropPage(kDialogId, "Layout")
    {
    }

    static constexpr int kDialogId = 702;
};
