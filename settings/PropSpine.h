// The "Spine" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Spine page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropSpine : public CPropPage
{
public:
    CPropSpine()
        : CPropPage(kDialogId, " Spine")
    {
    }

    static constexpr int kDialogId = 107;
};
