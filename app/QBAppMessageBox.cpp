#include "app/QBApp.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <QDialog>

#include <algorithm>

QWidget* CQBApp::GetModalOwner()
{
    return m_pActiveFrame;
}

int CQBApp::MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags)
{
    flags |= MB_TOPMOST;
    // Owners are only looked up on the GUI thread; a worker's box is sent there plain.
    if (!owner && CPrivateMessages::IsGuiThread())
        owner = GetModalOwner();
    CMessageBoxRequest request;
    request.text = text ? text : "";
    request.caption = caption ? caption : "";
    request.flags = flags;
    request.owner = owner;
    if (!owner || m_modalDepth > 0 || !CPrivateMessages::IsGuiThread()) {
        m_messageBoxPending = TRUE;
        int result = CDialogService::MessageBox(request);
        m_messageBoxPending = FALSE;
        return result;
    }
    ++m_modalDepth;
    if (owner->isMinimized())
        owner->showNormal();
    m_messageBoxPending = TRUE;
    int result = CDialogService::MessageBox(request);
    m_messageBoxPending = FALSE;
    --m_modalDepth;
    return result;
}

int CQBApp::MessageBox(LPCSTR text, LPCSTR caption, UINT flags)
{
    return MessageBoxOwned(nullptr, text, caption, flags);
}

int CQBApp::DoModalDialog(QDialog* dialog, QWidget*)
{
    if (!dialog)
        return -1;
    BOOL outermost = m_modalDepth == 0;
    if (outermost)
        ++m_modalDepth;
    m_openDialogs.push_back(dialog);
    int result = CDialogService::RunModal(dialog);
    auto it = std::find(m_openDialogs.begin(), m_openDialogs.end(), dialog);
    if (it != m_openDialogs.end())
        m_openDialogs.erase(it);
    if (outermost)
        --m_modalDepth;
    return result;
}

void CQBApp::CloseOpenDialogs()
{
    // The most recently opened first.
    while (!m_openDialogs.empty()) {
        QDialog* dialog = m_openDialogs.back();
        m_openDialogs.pop_back();
        dialog->done(IDCANCEL);
    }
}

void CQBApp::FatalError(LPCSTR text)
{
    if (text)
        MessageBox(text, "Fatal error", MB_ICONERROR);
    CPrivateMessages::PostQuit(-1);
}
