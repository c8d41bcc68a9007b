/*
 * Builds, lays out and tears down the layout manager card. Create makes the frame and its panels
 * and passes them to Attach, which stores the pointers and links the panels back to this object.
 * Changes to a monitor's geometry then repaint or relayout the monitor row, and HitTest maps a
 * screen point to a panel. Destroy deletes the frame, which takes its child widgets with it.
 */
#include "frames/CardWindows.h"

#include "app/AppCards.h"
#include "app/AppJobs.h"
#include "frames/CardFrame.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/StudyPanel.h"

namespace
{
constexpr UINT kLayoutManagerResource = 135;
}

CCardWindows::~CCardWindows()
{
    Destroy();
}

BOOL CCardWindows::Create(BOOL keepOnTop)
{
    auto* frame = static_cast<CLMFrame*>(
        AppCards().CreateCardFrame(new CLMFrame, kLayoutManagerResource, keepOnTop));
    if (!frame)
        return FALSE;
    frame->LoadBarState();
    QWidget* client = frame->GetClientView();
    auto* monitors = new CMonitorPanel;
    monitors->setParent(client);
    auto* container = new CCardContainer(client);
    // The study panel is made while no worker takes a job: it reads the open studies.
    AppJobs().HoldSchedulers(0);
    auto* studies = new CStudyPanel;
    studies->setParent(container);
    AppJobs().HoldSchedulers(1);
    Attach(frame, monitors, container, studies);
    studies->SetPaintLock(FALSE);
    monitors->SetPaintLock(FALSE);
    monitors->show();
    container->show();
    studies->show();
    return TRUE;
}

void CCardWindows::Attach(
    CLMFrame* frame, CMonitorPanel* monitors, CCardContainer* container, CStudyPanel* studies)
{
    m_pFrame = frame;
    m_pMonitorPanel = monitors;
    m_pContainer = container;
    m_pStudyPanel = studies;
    monitors->AttachFrame(frame, this);
    studies->AttachCard(frame, this, container);
    m_open = TRUE;
    frame->FitPanel();
}

void CCardWindows::Clear()
{
    m_pFrame = nullptr;
    m_pContainer = nullptr;
    m_pStudyPanel = nullptr;
    m_pMonitorPanel = nullptr;
}

void CCardWindows::Destroy()
{
    if (!m_pFrame)
        return;
    // Both panels are cleared while the frame and its children still exist. After the delete the
    // stored pointers would dangle, so Clear nulls them; that also makes a second Destroy, such as
    // the destructor's, return at once.
    if (m_pMonitorPanel)
        m_pMonitorPanel->Clear();
    if (m_pStudyPanel)
        m_pStudyPanel->Clear();
    // The panels are children of the frame.
    delete m_pFrame;
    Clear();
}

void CCardWindows::OnMonitorChanged(int monitor)
{
    if (m_pMonitorPanel && m_open && m_pMonitorPanel->UpdateMonitorGeometry(monitor))
        m_pMonitorPanel->InvalidateMonitor();
}

void CCardWindows::OnMonitorResized(int monitor)
{
    if (m_pMonitorPanel && m_open && m_pMonitorPanel->UpdateMonitorGeometry(monitor))
        RelayoutMonitorPanel();
}

void CCardWindows::RelayoutMonitorPanel()
{
    if (!m_pMonitorPanel || !m_pMonitorPanel->parentWidget())
        return;
    const QRect client = m_pMonitorPanel->parentWidget()->rect();
    const int bottom = m_pMonitorPanel->ComputeLayout();
    m_pMonitorPanel->viewport()->update();
    // QRect::bottom() is top plus height minus 1, hence the + 1. A client 600 high whose row ends
    // at 150 leaves 599 + 1 - 150 = 450; a row taller than the client leaves 0.
    if (m_pContainer)
        m_pContainer->setGeometry(
            client.left(), bottom, client.width(), std::max(client.bottom() + 1 - bottom, 0));
}

CQBPanel* CCardWindows::HitTest(POINT screen) const
{
    const QPoint global(screen.x, screen.y);
    auto inside = [&](QWidget* w) {
        return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
    };
    // A point over the monitor row is settled there: a null from its HitTest is returned without
    // asking the study panel.
    if (inside(m_pMonitorPanel))
        return m_pMonitorPanel->HitTest(screen);
    if (m_pStudyPanel && inside(m_pStudyPanel))
        return m_pStudyPanel->HitTest(screen);
    return nullptr;
}
