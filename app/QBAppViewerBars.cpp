// What the image panels tell the application about cine and links: the Link and Cine bars of
// the frames that follow the panel show it.
#include "app/FrameBars.h"
#include "app/QBApp.h"

#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"

// The notice is counted even when no bar follows the panel; bars that show another panel are left
// alone.
void CQBApp::UpdateCineSpeedOnBars(CImagePanel* panel)
{
    ++m_cineBarNotices;
    ForEachFrameBar<CCineBarHolder>(CQBMainFrm::kCineBar, [panel](CCineBarHolder& bar) {
        if (bar.GetImagePanel() == panel)
            bar.UpdateSpeed();
    });
}

void CQBApp::UpdateCineCyclicOnBars(CImagePanel* panel)
{
    ++m_cineBarNotices;
    ForEachFrameBar<CCineBarHolder>(CQBMainFrm::kCineBar, [panel](CCineBarHolder& bar) {
        // A bar without a panel would match a null argument, so the extra test keeps GetCineMode
        // from being called on null.
        if (bar.GetImagePanel() == panel && panel)
            bar.UpdateModeButton(panel->GetCineMode());
    });
}

void CQBApp::UpdateFrameNumberOnBars(CImagePanel* panel)
{
    // Shares the cine counter although the Link bar shows the number.
    ++m_cineBarNotices;
    ForEachFrameBar<CLinkBarHolder>(CQBMainFrm::kLinkBar, [panel](CLinkBarHolder& bar) {
        if (bar.GetImagePanel() == panel)
            bar.UpdateFrameNumber();
    });
}

void CQBApp::SetLinkGroupsOnBars()
{
    ++m_linkBarNotices;
    // Takes no panel and does not filter: the link groups are set on the bars whichever panel they
    // follow.
    ForEachFrameBar<CLinkBarHolder>(CQBMainFrm::kLinkBar, [](CLinkBarHolder& bar) {
        bar.SetLinkGroups();
    });
}

void CQBApp::UpdateLinkSelectionBars(CImagePanel* panel)
{
    ++m_linkBarNotices;
    ForEachFrameBar<CLinkBarHolder>(CQBMainFrm::kLinkBar, [panel](CLinkBarHolder& bar) {
        if (bar.GetImagePanel() == panel)
            bar.UpdateLinkSelection();
    });
}
