// The main frame's bars (made, laid out, hidden and restored) and its status bar.
#include "frames/QBMainFrm.h"

#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppProfile.h"
#include "data/DcvImage.h"
#include "frames/FrameDockState.h"
#include "frames/QBMainFrmShared.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

using namespace main_frame_shared;

// ---- Bars ----

BOOL CQBMainFrm::CreateBars()
{
    for (int i = 0; i < kBarCount; ++i) {
        std::unique_ptr<CBarHolder> holder;
        switch (i) {
        case kToolboxBar:
            holder = std::make_unique<CToolboxBarHolder>();
            break;
        case kStandardBar:
            holder = std::make_unique<CStandardBarHolder>();
            break;
        case kOrientationBar:
            holder = std::make_unique<COrientationBarHolder>();
            break;
        case kLightBar:
            holder = std::make_unique<CLightBarHolder>();
            break;
        case kTemplatesBar:
            holder = std::make_unique<CTemplatesBarHolder>();
            break;
        case kCineBar:
            holder = std::make_unique<CCineBarHolder>();
            break;
        case kLinkBar:
            holder = std::make_unique<CLinkBarHolder>();
            break;
        case kReportBar:
            holder = std::make_unique<CReportBarHolder>();
            break;
        case kGridLayoutsBar:
            holder = std::make_unique<CGridLayoutsBarHolder>();
            break;
        case kTileLayoutsBar:
            holder = std::make_unique<CTileLayoutsBarHolder>();
            break;
        default:
            holder = std::make_unique<CAnnotationBarHolder>();
            break;
        }
        if (!holder->Create(this, m_orientations[static_cast<std::size_t>(i)], kBars[i].title,
                kBars[i].dockSides, i == kReportBar, kBars[i].key))
            return FALSE;
        m_holders[static_cast<std::size_t>(i)] = std::move(holder);
    }
    return TRUE;
}

CBarHolder* CQBMainFrm::GetBarHolder(int bar) const
{
    if (bar < 0 || bar >= kBarCount)
        return nullptr;
    return m_holders[static_cast<std::size_t>(bar)].get();
}

int CQBMainFrm::GetBarOrientation(int bar) const
{
    if (bar < 0 || bar >= kBarCount)
        return 0;
    return m_orientations[static_cast<std::size_t>(bar)];
}

void CQBMainFrm::LoadBarSides()
{
    for (int i = 0; i < kBarCount; ++i) {
        int orientation = kBars[i].orientation;
        if (m_savedLayout) {
            int stored = AppProfile().GetProfileInt(m_section.c_str(), kBars[i].key, 0);
            if (stored >= kBarHorizontal && stored <= kBarFloating)
                orientation = stored;
        }
        m_orientations[static_cast<std::size_t>(i)] = orientation;
    }
}

void CQBMainFrm::SaveBarLayout()
{
    for (int i = 0; i < kBarCount; ++i) {
        if (CBarHolder* holder = GetBarHolder(i))
            m_orientations[static_cast<std::size_t>(i)] = holder->GetOrientation();
        AppProfile().WriteProfileInt(
            m_section.c_str(), kBars[i].key, m_orientations[static_cast<std::size_t>(i)]);
    }
    CFrameDockState state;
    state.GetState(*this);
    state.SaveState(m_section);
    AppProfile().WriteProfileString(m_section.c_str(), "FrameVer", kMainFrameVersion);
    // The cards' keep-on-top states are kept with the first monitor's bars.
    if (m_monitorIndex == 0)
        AppCards().SaveCardOnTopFlags();
}

void CQBMainFrm::LoadBarLayout(BOOL hide)
{
    if (m_savedLayout) {
        CFrameDockState state;
        if (state.LoadState(m_section))
            state.SetState(*this);
        if (hide)
            HideAllBars();
        else
            RestoreHiddenBars();
    } else {
        auto holder = [this](int bar) { return GetBarHolder(bar); };
        for (int i = 0; i < kBarCount; ++i) {
            if (i != kReportBar && holder(i))
                holder(i)->Show(!hide);
        }
        if (holder(kTemplatesBar)) {
            holder(kTemplatesBar)->DockDefault();
            holder(kLightBar)->DockNextTo(holder(kTemplatesBar), FALSE);
            holder(kAnnotationBar)->DockNextTo(holder(kLightBar), FALSE);
            holder(kTileLayoutsBar)->DockDefault();
            holder(kToolboxBar)->DockNextTo(holder(kTileLayoutsBar), TRUE);
            holder(kOrientationBar)->DockNextTo(holder(kToolboxBar), TRUE);
            holder(kStandardBar)->DockNextTo(holder(kOrientationBar), TRUE);
            holder(kGridLayoutsBar)->DockDefault();
            holder(kLinkBar)->DockNextTo(holder(kGridLayoutsBar), FALSE);
            holder(kCineBar)->DockNextTo(holder(kLinkBar), FALSE);
            for (int bar : { kGridLayoutsBar, kLinkBar, kCineBar })
                holder(bar)->Show(FALSE);
            holder(kReportBar)->DockDefault();
        }
    }
    HideReportBarOffReportMonitor();
}

void CQBMainFrm::HideReportBarOffReportMonitor()
{
    // The Report bar is only ever shown on the report monitor.
    if (AppFrames().m_reportMonitor != m_monitorIndex && IsReportBarShown())
        ShowReportBar(FALSE);
}

void CQBMainFrm::HideAllBars()
{
    if (m_floatingBarsHidden)
        return;
    m_floatingBarsHidden = TRUE;
    for (int i = 0; i < kBarCount; ++i) {
        CBarHolder* holder = GetBarHolder(i);
        if (!holder || !holder->IsFloating())
            continue;
        m_wasShown[static_cast<std::size_t>(i)] = holder->IsShown();
        holder->Show(FALSE);
    }
}

void CQBMainFrm::RestoreHiddenBars()
{
    if (!m_floatingBarsHidden)
        return;
    for (int i = 0; i < kBarCount; ++i) {
        CBarHolder* holder = GetBarHolder(i);
        if (holder && holder->IsFloating() && m_wasShown[static_cast<std::size_t>(i)])
            holder->Show(TRUE);
    }
    m_floatingBarsHidden = FALSE;
}

void CQBMainFrm::UpdateBars()
{
    for (auto& holder : m_holders) {
        if (holder)
            holder->UpdateBar();
    }
}

void CQBMainFrm::SetActiveFrameState(int state)
{
    m_activeFrameState = state;
    UpdateBars();
}

void CQBMainFrm::RefreshBarHolders(int value)
{
    // Every holder but the Report bar's re-reads the active image panel.
    for (int i = 0; i < kReportBar; ++i) {
        if (CBarHolder* holder = GetBarHolder(i))
            holder->Refresh(value);
    }
}

void CQBMainFrm::SetToolTips(BOOL on)
{
    for (auto& holder : m_holders) {
        if (holder)
            holder->SetToolTips(on);
    }
}

void CQBMainFrm::UpdateLightBarImage(BOOL widen)
{
    auto* light = dynamic_cast<CLightBarHolder*>(GetBarHolder(kLightBar));
    if (!light)
        return;
    CImageTile* tile = light->GetTile();
    if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
        image->ApplyModalityWindow(widen, nullptr);
    light->RefreshFromTile();
}

void CQBMainFrm::RecalcLayout()
{
    if (m_inRecalc)
        return;
    m_inRecalc = TRUE;
    for (auto& holder : m_holders) {
        if (holder)
            holder->Reorient(FALSE);
    }
    m_inRecalc = FALSE;
}

void CQBMainFrm::ShowBar(int bar, BOOL show)
{
    CBarHolder* holder = GetBarHolder(bar);
    if (holder && holder->IsShown() != (show ? TRUE : FALSE))
        holder->Show(show);
}

BOOL CQBMainFrm::IsBarShown(int bar) const
{
    CBarHolder* holder = GetBarHolder(bar);
    return holder && holder->IsShown();
}

// ---- Status bar ----

void CQBMainFrm::SetPaneText(int pane, const std::string& text)
{
    if (pane >= 0 && pane < 2 && m_panes[pane])
        m_panes[pane]->setText(AnsiToQString(text));
}

std::string CQBMainFrm::GetPaneText(int pane) const
{
    if (pane < 0 || pane >= 2 || !m_panes[pane])
        return {};
    return QStringToAnsi(m_panes[pane]->text());
}

void CQBMainFrm::RestoreStandardPanes()
{
    m_panes[0]->show();
    m_panes[1]->setFixedWidth(100);
    statusBar()->update();
}

void CQBMainFrm::ShowStatusBar(BOOL show)
{
    if (!statusBar()->isHidden() != static_cast<bool>(show))
        statusBar()->setVisible(show);
}

BOOL CQBMainFrm::IsStatusBarShown() const
{
    return !statusBar()->isHidden();
}
