// The Customize sheet: the pages of a page mask over one settings record. The pages edit the
// record's own copies; the caller applies the record when the sheet ends with OK.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class CCustomizeSettings;

class CPropCustomize : public QDialog
{
public:
    CPropCustomize(const std::string& caption, CCustomizeSettings* record, int modality, UINT mask);

    CCustomizeSettings* GetRecord() const { return m_pRecord; }
    int GetModality() const { return m_modality; }
    UINT GetMask() const { return m_mask; }
    // The page names of the mask, in the order the sheet adds them.
    static std::vector<std::string> PageNames(UINT mask);

private:
    CCustomizeSettings* m_pRecord;
    int m_modality;
    UINT m_mask;
};
