// Tile layouts of the image views, the remembered layout of a tile command given with Ctrl,
// the thumbnail size steps, the zoom limits and the combination of flips and rotations.
#include "app/QBApp.h"
#include "base/PanelKinds.h"
#include "viewer/ImagePanel.h"

#include <algorithm>

namespace
{

// Must stay ascending, as StepThumbnailSize relies on the order, and hold the same values
// NormalizeThumbnailSize returns, or a step would be snapped to another size.
constexpr int kThumbnailSizes[] = { 16, 32, 48, 64, 80, 96, 128 };
constexpr UINT kThumbnailRepaint = 0x1001;

// The image view a tile or grid command acts on: the panel itself or its mirror view.
CImagePanel* ImageViewOf(CQBPanel* panel)
{
    // The cast also turns a null panel into null, so callers need only test the result.
    auto* image = dynamic_cast<CImagePanel*>(panel);
    if (!image || (image->GetKind() != kPanelMiniature && image->GetKind() != kPanelImageView))
        return nullptr;
    if (image->GetKind() == kPanelImageView)
        return image;
    return image->GetPanelOfKind(kPanelImageView);
}

} // namespace

void CQBApp::ApplyTileLayout(CQBPanel* panel, int columns, int rows, int custom)
{
    // Without a given panel the command acts on the active one.
    CImagePanel* view = ImageViewOf(panel ? panel : m_pActivePanel);
    if (!view)
        return;
    ResetSavedLayout();
    if (view->HasFullScreenLayout() && !view->IsFullScreen())
        view->ShowFullScreen();
    view->SetTileMode(columns, rows, custom, TRUE, TRUE);
    // Linked panels take the same grid, so the group stays alike.
    for (CImagePanel* linked : view->GetLinkedPanels())
        linked->SetTileMode(columns, rows, custom, TRUE, TRUE);
}

void CQBApp::GetActiveTileLayout(int* columns, int* rows) const
{
    CImagePanel* view = ImageViewOf(m_pActivePanel);
    *columns = view ? view->GetColumns() : 1;
    *rows = view ? view->GetRows() : 1;
}

void CQBApp::RememberTileLayout()
{
    // The key state the frames sampled with the command's input.
    if (!(m_keyState & kKeyCtrl))
        return;
    CImagePanel* view = ImageViewOf(m_pActivePanel);
    // A view that already has a full-screen layout is left as it is, so a repeated command does
    // not overwrite it.
    if (view && !view->HasFullScreenLayout())
        view->SaveFullScreenLayout(view->GetColumns(), view->GetRows(), view->GetTileLayoutFlag());
}

void CQBApp::ForgetTileLayout()
{
    if (CImagePanel* view = ImageViewOf(m_pActivePanel))
        view->SaveFullScreenLayout(0, 0, 0);
}

// Snaps to the nearest step; each limit is the midpoint of two neighbours, and the midpoint itself
// goes up: 87 gives 80, 88 gives 96. Anything below 24, negative values included, gives 16.
int CAppLayouts::NormalizeThumbnailSize(int size)
{
    if (size < 24)
        return 16;
    if (size < 40)
        return 32;
    if (size < 56)
        return 48;
    if (size < 72)
        return 64;
    if (size <= 87)
        return 80;
    if (size < 112)
        return 96;
    return 128;
}

// Only bounds the value without snapping it: 100 stays 100, 5 becomes 16.
int CAppLayouts::ClampThumbnailSize(int size)
{
    return std::clamp(size, 16, 1024);
}

int CQBApp::SetThumbnailSize(int size)
{
    size = NormalizeThumbnailSize(size);
    // Written back before the comparison, so the modality table gets the value even when the size
    // in use does not change.
    WriteBackModalityValue(m_modalityTables.thumbSize, size);
    if (size == m_thumbSize)
        return size;
    m_thumbSize = size;
    if (m_thumbnailRefresh)
        RefreshViews(kThumbnailRepaint);
    return size;
}

SIZE CQBApp::GetThumbnailSize(int index) const
{
    // The report figure size of the modality.
    const int size = ClampThumbnailSize(CModalitySettings::Effective(
        m_modalityTables.figureSize, CModalitySettings::ValidRow(index)));
    return SIZE { size, size };
}

// Codes 304 and 305 step up, 306 and 307 step down. The result is the new size, or 0 for another
// code or when no further step exists, as when stepping up from 128.
int CQBApp::StepThumbnailSize(int code)
{
    if (code < 304 || code > 307)
        return 0;
    const bool down = code >= 306;
    const int current = m_thumbSize;
    int next = 0;
    if (down) {
        // No break here: the last smaller entry is the nearest one, so 64 ends at 48 after passing
        // 16 and 32.
        for (int size : kThumbnailSizes)
            if (size < current)
                next = size;
    } else {
        for (int size : kThumbnailSizes)
            if (size > current) {
                next = size;
                break;
            }
    }
    return next ? SetThumbnailSize(next) : 0;
}

// Hands back the earlier setting, so a caller can restore it afterwards.
BOOL CQBApp::SetZoomLimits(BOOL on)
{
    const BOOL previous = m_zoomLimits;
    m_zoomLimits = on ? TRUE : FALSE;
    return previous;
}

double CQBApp::LimitZoomFactor(double zoom) const
{
    if (!m_zoomLimits)
        return zoom;
    // With limits on, 10 becomes 8 and 0.05 becomes 0.125.
    return std::clamp(zoom, 0.125, 8.0);
}

int CAppLayouts::CombineOrientation(int state, int operation)
{
    // Rows are operations, columns the present state. Row 0 changes nothing, rows 1 and 2 undo
    // themselves, and rows 3 and 4 undo each other: row 3 takes state 0 to 1, row 4 takes 1 back
    // to 0.
    static constexpr int kTable[5][8] = {
        { 0, 1, 2, 3, 4, 5, 6, 7 },
        { 4, 7, 6, 5, 0, 3, 2, 1 },
        { 6, 5, 4, 7, 2, 1, 0, 3 },
        { 1, 2, 3, 0, 5, 6, 7, 4 },
        { 3, 0, 1, 2, 7, 4, 5, 6 },
    };
    // An out-of-range state or operation returns the state untouched instead of reading outside
    // the table.
    if (state < 0 || state > 7 || operation < 0 || operation > 4)
        return state;
    return kTable[operation][state];
}
