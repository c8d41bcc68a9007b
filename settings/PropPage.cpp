#include "settings/PropPage.h"

#include "settings/DataExchange.h"
#include "settings/PropCustomize.h"

CPropPage::CPropPage(int dialogId, const char* caption)
    : m_dialogId(dialogId)
    , m_caption(caption)
{
    setObjectName(QString::number(dialogId));
}

void CPropPage::AttachToSheet(CPropCustomize* sheet, UINT bit)
{
    m_pSheet = sheet;
    m_bit = bit;
}

CCustomizeSettings* CPropPage::GetRecord() const
{
    return m_pSheet ? m_pSheet->GetRecord() : nullptr;
}

bool CPropPage::Create()
{
    if (m_created)
        return true;
    m_created = true;
    CreateControls();
    OnInitDialog();
    return true;
}

BOOL CPropPage::UpdateData(BOOL saveAndValidate)
{
    if (!m_created)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

BOOL CPropPage::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CPropPage::OnSetActive()
{
    if (!Create())
        return FALSE;
    if (m_pSheet)
        m_pSheet->SetActivePage(m_bit);
    SetModified(TRUE);
    return TRUE;
}

BOOL CPropPage::OnKillActive()
{
    return UpdateData(TRUE);
}
