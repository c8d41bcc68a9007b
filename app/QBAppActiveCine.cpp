// The cine of the active panel, through its image view: the frames' cine commands and the
// plug-ins read and set it here.
#include "app/QBApp.h"
#include "viewer/ImagePanel.h"

namespace
{

constexpr int kThumbnailKind = 1;
constexpr int kMiniatureKind = 2;
constexpr int kImageViewKind = 3;
constexpr int kDefaultCineSpeed = 5;

} // namespace

// Gives null when there is no active panel or it is not an image panel, so callers must check the
// result.
CImagePanel* CQBApp::GetActivePanelView(BOOL skipThumbnail) const
{
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    if (!panel)
        return nullptr;
    // A miniature panel hands over to its image view whatever skipThumbnail says.
    if (panel->GetKind() == kMiniatureKind)
        return panel->GetPanelOfKind(kImageViewKind);
    if (skipThumbnail && panel->GetKind() == kThumbnailKind)
        return nullptr;
    return panel;
}

void CQBApp::SetActiveCineMode(int mode)
{
    // The view's present direction is passed back in, so only the mode changes. An active
    // thumbnail is skipped here and for the speed, but not for the phase or the getters.
    if (CImagePanel* view = GetActivePanelView(TRUE))
        view->SetCineMode(mode, view->GetCineDirection(), TRUE, TRUE);
}

void CQBApp::SetActiveCineSpeed(int speed)
{
    if (CImagePanel* view = GetActivePanelView(TRUE))
        view->SetCineSpeed(speed, TRUE, TRUE);
}

void CQBApp::SetActiveCinePhase(int index)
{
    if (CImagePanel* view = GetActivePanelView(FALSE))
        view->SetCinePhase(index, TRUE, TRUE, TRUE);
}

int CQBApp::GetActiveCineMode() const
{
    CImagePanel* view = GetActivePanelView(FALSE);
    // Without a view this is 0, the same value as a view in mode 0.
    return view ? view->GetCineMode() : 0;
}

int CQBApp::GetActiveCineSpeed() const
{
    CImagePanel* view = GetActivePanelView(FALSE);
    return view ? view->GetCineSpeed() : kDefaultCineSpeed;
}

int CQBApp::GetActiveCinePhase() const
{
    CImagePanel* view = GetActivePanelView(FALSE);
    // The fallback is 1 here but 0 in GetActiveFrameIndex, though both read the same index when
    // there is a view.
    return view ? view->GetCurrentIndex() : 1;
}

int CQBApp::GetActiveCineCyclic() const
{
    // Mode 0 runs round, mode 1 back and forth.
    CImagePanel* view = GetActivePanelView(FALSE);
    // The view is tested first, so no view counts as not cyclic, although GetActiveCineMode then
    // returns 0.
    return view && view->GetCineMode() == 0 ? 1 : 0;
}

int CQBApp::GetActiveFrameCount() const
{
    CImagePanel* view = GetActivePanelView(FALSE);
    // No view counts as one frame, while a view without tiles gives 0.
    return view ? static_cast<int>(view->GetTiles().size()) : 1;
}

int CQBApp::GetActiveFrameIndex() const
{
    CImagePanel* view = GetActivePanelView(FALSE);
    return view ? view->GetCurrentIndex() : 0;
}
