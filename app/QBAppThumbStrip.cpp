// The thumbnail strip of the master frame's splitter: its layout code, the thumbnail panel in
// its pane and the pane's width; the collaboration check of the splitter.
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "collab/CollabManagerHooks.h"
#include "collab/CollabSession.h"
#include "collab/CollabStudyChannel.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"
#include "platform/WindowsVersion.h"

#include <algorithm>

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
    if (!m_thumbStripFixed || m_thumbStripColumns == 0)
        return 0;
    // With the panel the columns are those its studies fill; the stored count stays, so a
    // start without a study does not shrink it.
    if (CThumbPanel* panel = ThumbPanel())
        return panel->GetDefaultWidth();
    return (m_thumbSize + 10) * m_thumbStripColumns + (IsWindows4OrLater() ? 14 : 12);
}

int CQBApp::GetThumbStripLayout() const
{
    return (m_thumbStripColumns & 0xFFFF) | ((m_thumbStripMode & 3) << 16)
        | (m_thumbStripFixed ? 1 << 20 : 0);
}

int CQBApp::CreateThumbPanel(CThumbContainer* container)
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

void CQBApp::ApplyThumbStrip()
{
    CThumbPanel* panel = ThumbPanel();
    if (!panel)
        return;
    // Without a listed study there is nothing to measure the count against; lowering it then
    // would lose the saved count.
    if (!panel->GetStudyCounts().empty())
        m_thumbStripColumns = std::min(m_thumbStripColumns, panel->GetMaxSeriesCount());
    if (m_pMasterFrame)
        m_pMasterFrame->SetSplitterPosition(
            m_thumbStripFixed ? panel->GetDefaultWidth() : 0, FALSE);
}

void CQBApp::SetThumbColumns(int columns)
{
    const int before = m_thumbStripFixed ? m_thumbStripColumns : 0;
    if (columns <= 0) {
        m_thumbStripFixed = FALSE;
    } else {
        m_thumbStripFixed = TRUE;
        m_thumbStripColumns = columns;
    }
    if (CCollabManager* collab = GetCollabManager();
        collab && before != (m_thumbStripFixed ? m_thumbStripColumns : 0))
        NotifyThumbColumns(collab);
}

void CQBApp::SetThumbStripColumns(int columns)
{
    SetThumbColumns(columns & 0xFFFF);
    ApplyThumbStrip();
}

int CQBApp::SnapThumbStripWidth(int width, int defaultWidth)
{
    CThumbPanel* panel = ThumbPanel();
    return panel ? panel->SnapWidth(defaultWidth, width) : defaultWidth;
}

BOOL CQBApp::IsCollaborationConnected() const
{
    CCollabManager* manager = GetCollabManager();
    return manager && manager->GetSession()->GetLinkState() == 2 ? TRUE : FALSE;
}

BOOL CQBApp::IsCollaborating() const
{
    CCollabManager* manager = GetCollabManager();
    return manager && manager->GetStudyChannel()->IsConnected() ? TRUE : FALSE;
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
