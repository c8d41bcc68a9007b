// The "Images" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Images page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropImages : public CPropPage
{
public:
    CPropImages()
        : CPropPage(kDialogId, "Images")
    {
    }

    static constexpr int kDialogId = 703;
};
