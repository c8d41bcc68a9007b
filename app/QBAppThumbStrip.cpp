// The thumbnail strip of the master frame's splitter: its layout code, the thumbnail panel in
// its pane and the pane's width; the collaboration check of the splitter.
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"

namespace
{

CThumbPanel* ThumbPanel()
{
    return dynamic_cast<CThumbPanel*>(g_app.m_pStudyPanels[1]);
}

} // namespace

int CQBApp::SetThumbStripLayout(int code)
{
    m_thumbStripColumns = code & 0xFFFF;
    m_thumbStripMode = (code >> 16) & 3;
    m_thumbStripFixed = (code >> 20) & 1 ? TRUE : FALSE;
    // The pane is as wide as whole columns, no more than the most series of a study.
    CThumbPanel* panel = ThumbPanel();
    return panel ? panel->GetDefaultWidth() : 0;
}

int CQBApp::GetThumbStripLayout() const
{
    return (m_thumbStripColumns & 0xFFFF) | ((m_thumbStripMode & 3) << 16)
        | (m_thumbStripFixed ? 1 << 20 : 0);
}

int CQBApp::CreateThumbnailPanel(CThumbContainer* container)
{
    if (!container)
        return -1;
    auto* panel = new CThumbPanel;
    panel->setParent(container);
    panel->AttachFrame(container);
    HoldSchedulers(0);
    panel->SetPaintLock(FALSE);
    HoldSchedulers(1);
    panel->FollowOwner();
    m_pStudyPanels[1] = panel;
    m_pThumbContainer = container;
    return 0;
}

void CQBApp::RelayoutThumbStrip()
{
    CThumbPanel* panel = ThumbPanel();
    if (!panel || !m_pMasterFrame)
        return;
    m_pMasterFrame->SetSplitterPosition(panel->GetDefaultWidth(), FALSE);
}

void CQBApp::SetThumbColumns(int columns)
{
    if (columns < 0)
        columns = 0;
    m_thumbStripColumns = columns;
}

BOOL CQBApp::CheckCollaborationControl() const
{
    CCollabManager* manager = GetCollabManager();
    if (!manager || manager->HoldsControl())
        return TRUE;
    // Another member holds the floor: the action is refused, and the user may ask for it.
    if (g_app.MessageBox("You cannot execute this operation because someone else has the "
                         "control of collaboration.\nTake over control?",
            "Collaboration", MB_YESNO | MB_ICONQUESTION)
        == IDYES)
        manager->RequestControl();
    return FALSE;
}
