/*
 * Puts a bar with the print control dialog above the card container and keeps the pair in step
 * with the print panel. CreateControlBar builds the bar and links dialog and panel in both
 * directions; the destructor breaks that link before the bar goes. Until SetInitialised has been
 * called, moves and resizes reach only the base class and no active panel is dropped on the page.
 */
#include "frames/PrintFrame.h"

#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "print/PrintControlDlg.h"
#include "print/PrintPanel.h"
#include "viewer/ImagePanel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QMenuBar>
#include <QStyle>

#include <algorithm>

namespace
{

constexpr int kEdge = 2; // SM_CXEDGE, SM_CYEDGE

} // namespace

CPrintFrame::CPrintFrame() = default;

CPrintFrame::~CPrintFrame()
{
    // The bar goes first, with the dialog in it; the panel goes later with the frame's windows.
    if (CPrintPanel* panel = GetPrintPanel(); panel && m_pDialog)
        panel->SetControlDialog(nullptr);
    // Deleting the bar takes the dialog with it as its child, so the dialog pointer is only
    // cleared afterwards.
    delete m_pBar;
    m_pBar = nullptr;
    m_pDialog = nullptr;
}

CPrintPanel* CPrintFrame::GetPrintPanel() const
{
    // Null both for a missing panel and for one of another type, so each caller tests the result.
    return dynamic_cast<CPrintPanel*>(GetPanel());
}

BOOL CPrintFrame::CreateControlBar(CPrintPanel* panel)
{
    auto* layout = GetClientView() ? dynamic_cast<QBoxLayout*>(GetClientView()->layout()) : nullptr;
    // Tested before anything is made, so a refusal leaves no half-built bar behind.
    if (!panel || !layout)
        return FALSE;
    auto* bar = new QFrame(GetClientView());
    bar->setObjectName("752");
    bar->setFrameShape(QFrame::NoFrame);
    layout->insertWidget(0, bar);
    AppFrames().RemoveFromPanelOrder('P');
    auto* dialog = new CPrintControlDlg(panel, bar);
    m_pBar = bar;
    m_pDialog = dialog;
    panel->SetControlDialog(dialog);
    // Needs m_pBar and m_pDialog already set, since SetBarHeight sizes the one from the other. A
    // dialog 60 high gives a bar of 62.
    SetBarHeight(dialog->height() + kEdge);
    dialog->UpdateControls();
    return TRUE;
}

void CPrintFrame::SetBarHeight(int height)
{
    // A negative height counts as 0, and the value is kept even while there is no bar.
    m_barHeight = std::max(height, 0);
    if (m_pBar) {
        m_pBar->setFixedHeight(m_barHeight);
        m_pBar->setMinimumWidth(m_pDialog ? m_pDialog->width() : 0);
    }
}

void CPrintFrame::FitContainer()
{
    if (QLayout* layout = GetClientView() ? GetClientView()->layout() : nullptr) {
        // The top margin is 0 so that the bar touches the upper border; the other sides and the
        // gap below the bar get 2 pixels.
        layout->setContentsMargins(kEdge, 0, kEdge, kEdge);
        layout->setSpacing(kEdge);
    }
}

int CPrintFrame::GetMenuBarHeight() const
{
    return menuBar() ? menuBar()->sizeHint().height() : 0;
}

bool CPrintFrame::IsPlacementOnScreen(const QRect& rect) const
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    // The caption strip must show on some monitor at least as wide as it is high.
    const int strip = style()->pixelMetric(QStyle::PM_TitleBarHeight)
        + style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect caption(rect.left(), rect.top(), rect.width(), strip);
    for (const auto& info : AppMonitors().m_monitorInfos) {
        if (!info)
            continue;
        const RECT& m = info->m_rcMonitor;
        const QRect shown = caption & QRect(m.left, m.top, m.right - m.left, m.bottom - m.top);
        // Each monitor is judged alone. With a strip 30 high and a monitor starting at 0, a frame
        // 400 wide at left -370 shows 30 pixels and passes; at -380 it shows 20 and does not.
        if (!shown.isEmpty() && shown.width() >= strip)
            return true;
    }
    return false;
}

void CPrintFrame::AddActivePanelIfEmpty()
{
    CPrintPanel* panel = GetPrintPanel();
    auto* active = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    // A page that already holds an image panel is left alone.
    if (!m_initialised || !panel || !active || panel->GetImagePanelCount() > 0)
        return;
    panel->Drop(0, 0, active, nullptr);
}

void CPrintFrame::moveEvent(QMoveEvent* event)
{
    CCardFrame::moveEvent(event);
    if (m_initialised)
        if (CPrintPanel* panel = GetPrintPanel())
            panel->CheckMonitors();
}

void CPrintFrame::resizeEvent(QResizeEvent* event)
{
    CCardFrame::resizeEvent(event);
    if (m_initialised)
        FitContainer();
}
