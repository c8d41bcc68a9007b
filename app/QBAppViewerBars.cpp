// What the image panels tell the application about cine and links, and the look-ups they ask
// of it. The cine and link bars are not built yet: they count what they were told.
#include "app/QBApp.h"

#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"

namespace
{

constexpr int kSmallestThumbnail = 16;
constexpr int kLargestThumbnail = 128;

} // namespace

void CQBApp::StopCineBarsForPanel(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateCineSpeedOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateCineCyclicOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateFrameNumberOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateLinkSelectionBars(CImagePanel*)
{
    ++m_linkBarNotices;
}

CQBPanel* CQBApp::FindWindowAtPoint(POINT point)
{
    // The panels of the registered page sets (displayed pages and miniatures), whose windows
    // know where they lie on the screen.
    CGridPageSetList& sets = GetPageSetList();
    for (int i = 0; i < sets.GetCount(); ++i) {
        CGridPageSetIterator it;
        for (it.BeginPanels(sets.GetAt(i)); it.HasMorePanels();) {
            CQBPanel* panel = it.NextPanel();
            CPanelWindowHost* host = panel->GetWindowHost();
            const RECT r = host ? host->GetScreenRect() : RECT {};
            if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
                return panel;
        }
    }
    return nullptr;
}

void CQBApp::SetActiveImage(CDcvImage* image, int)
{
    m_pActiveImage = image;
}

SIZE CQBApp::GetThumbnailSize(int index) const
{
    int size = index >= 0 && index < kModalityCount ? m_thumbnailSizes[index] : -1;
    if (size <= 0)
        size = m_thumbnailSizes[0];
    size = size < kSmallestThumbnail ? kSmallestThumbnail
        : size > kLargestThumbnail   ? kLargestThumbnail
                                     : size;
    return SIZE { size, size };
}
