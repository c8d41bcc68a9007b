// What the application passes to the bars of every main frame at once: the master frame's bar
// states for the further frames, zoom and window/level of the active tile, panels that go, and
// the relayout of every frame's panels.
#include "app/FrameBars.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"

#include "frames/BarHolder.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "viewer/ImagePanel.h"

namespace
{

// The master frame's holder of a bar, null without it.
template <class Holder> Holder* MasterBar(int bar)
{
    CMonitorInfo* info = g_app.m_monitorInfos.empty() ? nullptr : g_app.m_monitorInfos.front().get();
    CQBMainFrm* master = info ? info->m_pFrame : nullptr;
    return master ? dynamic_cast<Holder*>(master->GetBarHolder(bar)) : nullptr;
}

// The further frames' holders of a bar.
template <class Holder, class F> void ForEachFurtherBar(int bar, F apply)
{
    for (std::size_t i = 1; i < g_app.m_monitorInfos.size(); ++i) {
        CMonitorInfo* info = g_app.m_monitorInfos[i].get();
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame)
            continue;
        if (auto* holder = dynamic_cast<Holder*>(frame->GetBarHolder(bar)))
            apply(*holder);
    }
}

// A holder of the master frame's bar is never its own copy.
template <class Holder, class F> void CopyFromMaster(int bar, F copy)
{
    Holder* master = MasterBar<Holder>(bar);
    if (!master)
        return;
    ForEachFurtherBar<Holder>(bar, [&](Holder& holder) {
        if (&holder != master)
            copy(holder, *master);
    });
}

// Every frame's bar of that kind that shows the panel, itself or as a miniature's mirror,
// lets go of it.
template <class Holder> void LetGoOfPanel(int bar, CQBPanel* panel)
{
    ForEachFrameBar<Holder>(bar, [panel](Holder& holder) {
        if (holder.GetActivePanel() == panel || holder.GetImagePanel() == panel)
            holder.SetActivePanel(nullptr);
    });
}

} // namespace

void CQBApp::CopyMasterBarStates()
{
    CopyFromMaster<CToolboxBarHolder>(CQBMainFrm::kToolboxBar,
        [](CToolboxBarHolder& bar, CToolboxBarHolder& master) { bar.SetActivePanelOf(&master); });
    CopyFromMaster<CStandardBarHolder>(
        CQBMainFrm::kStandardBar, [](CStandardBarHolder& bar, CStandardBarHolder& master) {
            bar.SetActivePanel(master.GetActivePanel());
        });
    CopyFromMaster<COrientationBarHolder>(
        CQBMainFrm::kOrientationBar, [](COrientationBarHolder& bar, COrientationBarHolder& master) {
            bar.SetActivePanel(master.GetActivePanel());
        });
    CopyFromMaster<CLightBarHolder>(CQBMainFrm::kLightBar,
        [](CLightBarHolder& bar, CLightBarHolder& master) { bar.ApplyFrameState(&master); });
    CopyFromMaster<CLinkBarHolder>(CQBMainFrm::kLinkBar,
        [](CLinkBarHolder& bar, CLinkBarHolder& master) { bar.SetActivePanelOf(&master); });
    CopyFromMaster<CCineBarHolder>(CQBMainFrm::kCineBar,
        [](CCineBarHolder& bar, CCineBarHolder& master) { bar.SetActivePanelOf(&master); });
    CopyFromMaster<CReportBarHolder>(CQBMainFrm::kReportBar,
        [](CReportBarHolder& bar, CReportBarHolder& master) { bar.SetActiveFrameState(&master); });
}

void CQBApp::UpdateToolboxBars(int exceptMonitor, CImageTile* tile)
{
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i) {
        CMonitorInfo* info = m_monitorInfos[i].get();
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame || static_cast<int>(i) == exceptMonitor)
            continue;
        if (auto* holder
            = dynamic_cast<CToolboxBarHolder*>(frame->GetBarHolder(CQBMainFrm::kToolboxBar)))
            holder->ShowZoom(tile);
    }
}

void CQBApp::UpdateToolboxBarsForActiveTile()
{
    UpdateToolboxBars(-1, GetActiveTile());
}

void CQBApp::UpdateLightBarsForActiveTile()
{
    if (m_closing)
        return;
    CImageTile* tile = GetActiveTile();
    // A scroll makes another tile of the active panel current without telling the bars: they
    // take it before they show its values.
    ForEachFrameBar<CLightBarHolder>(CQBMainFrm::kLightBar, [tile](CLightBarHolder& bar) {
        if (bar.GetTile() != tile)
            bar.SetTile(tile, FALSE);
    });
    UpdateLightBars(tile);
}

void CQBApp::UpdateLightMenuForActiveTile()
{
    if (m_closing)
        return;
    BuildLightMenu(GetActiveTile());
}

void CQBApp::DetachPanelFromLinkBars(CQBPanel* panel)
{
    if (m_closing || !panel)
        return;
    LetGoOfPanel<CLinkBarHolder>(CQBMainFrm::kLinkBar, panel);
}

void CQBApp::DetachPanelFromCineBars(CQBPanel* panel)
{
    if (m_closing || !panel)
        return;
    LetGoOfPanel<CCineBarHolder>(CQBMainFrm::kCineBar, panel);
}

void CQBApp::RelayoutAllFrames()
{
    for (const auto& info : m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (CQBClient* client = frame ? frame->GetClient() : nullptr)
            client->RefreshImagePanels();
    }
}
