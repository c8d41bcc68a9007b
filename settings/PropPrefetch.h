// The "Prefetch" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Prefetch page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropPrefetch : public CPropPage
{
public:
    CPropPrefetch()
        : CPropPage(kDialogId, "Prefetch")
    {
    }

    static constexpr int kDialogId = 706;
};
