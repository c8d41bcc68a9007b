// The "Dicom fields" page of the Customize sheet.
#pragma once

#include "settings/PropPage.h"

// Least interface until the Dicom fields page is built: an empty tab that stores nothing, so the
// record keeps the application's values for its group.
class CPropDcmFields : public CPropPage
{
public:
    CPropDcmFields()
        : CPropPage(kDialogId, "Dicom fields")
    {
    }

    static constexpr int kDialogId = 704;
};
