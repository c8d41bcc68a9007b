/*
 * Gives settings pages a lifecycle and two-way data exchange. The first activation builds the
 * controls through Create, which then runs OnInitDialog to fill them, and deactivation reads them
 * back with UpdateData(TRUE). The record comes from the attached sheet and is null without one.
 */
#include "settings/PropPage.h"

#include "settings/DataExchange.h"
#include "settings/PropCustomize.h"

#include <QEvent>
#include <QLineEdit>

CPropPage::CPropPage(int dialogId, const char* caption)
    : m_dialogId(dialogId)
    , m_caption(caption)
{
    setObjectName(QString::number(dialogId));
}

CPropPage::~CPropPage()
{
    m_leaving.clear();
}

void CPropPage::CallOnLeavingEdit(QLineEdit* edit, std::function<void()> onLeave)
{
    m_leaving.emplace_back(edit, std::move(onLeave));
    edit->installEventFilter(this);
}

// The result of the base class is returned, so the edit still handles its own focus loss after the
// callbacks.
bool CPropPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        for (const auto& [edit, onLeave] : m_leaving)
            if (edit == watched)
                onLeave();
    return QWidget::eventFilter(watched, event);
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
    // Must be set before OnInitDialog runs, because UpdateData does nothing until it is.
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
