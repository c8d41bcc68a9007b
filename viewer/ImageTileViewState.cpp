// A tile's display as a view state: written out, taken over, and compared (report figures mark
// the tiles whose display equals one of them).
#include "viewer/ImageTile.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileGeometry.h"
#include "viewer/ViewerHost.h"

#include <cmath>

namespace
{

// Zooms go through the state text with six decimals.
constexpr double kSameZoom = 1e-3;

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Starts from CaptureFrom, which assigns only the state's own fields, then overwrites the
// placement and leaves out the origin line.
std::string CImageTile::FormatViewState() const
{
    CImageViewState state(m_pImage);
    state.CaptureFrom(const_cast<CImageTile*>(this));
    // The placement as shown (the shared copy is only saved when the tile refreshes); a
    // print tile keeps the size of the view it was printed from.
    if (GetPanelKind() == kPanelPrint && m_printSetup) {
        state.m_outputWidth = m_sourceViewWidth;
        state.m_outputHeight = m_sourceViewHeight;
    }
    // The share of the displayed image that lies left of and above the view's centre. A view 400
    // wide with offset -100 and a displayed width of 600 gives (200 + 100) / 600 = 0.5.
    if (m_displayWidth > 0 && m_displayHeight > 0) {
        state.m_midrateX = (m_viewWidth * 0.5 - m_offsetX) / m_displayWidth;
        state.m_midrateY = (m_viewHeight * 0.5 - m_offsetY) / m_displayHeight;
    } else {
        state.m_midrateX = state.m_midrateY = 0.5;
    }
    return state.Format(FALSE);
}

// The offsets and annotations are worked out from m_orientation and m_zoomMode, so orientation and
// zoom are set before them. A null state is ignored, and changed may be null.
void CImageTile::ApplyViewState(const CImageViewState* s, int* changed)
{
    if (!s)
        return;
    int local = 0;
    if (!changed)
        changed = &local;
    SetLight(s->m_windowWidth, s->m_windowCentre, s->m_invert ? 1 : 0, s->m_lightFlag ? 1 : 0,
        changed, FALSE);
    m_lightSettingName = s->m_presetName;
    // The name survives only when MatchesPreset agrees; TakeViewState puts it back afterwards.
    if (!MatchesPreset())
        m_lightSettingName.clear();
    const double zoomX = ViewerSettings().LimitZoomFactor(s->m_zoomX);
    const double zoomY = ViewerSettings().LimitZoomFactor(s->m_zoomY);
    m_stretch = s->m_stretchValue;
    m_figureNumber = s->m_figureNumber;
    SetOrientation(s->m_orientation, changed, FALSE);
    SetZoom(s->m_stretchMode, zoomX, zoomY, changed, TRUE, TRUE);

    // The same image point stays at the centre of a view of another size.
    int offsetX = s->m_offsetX, offsetY = s->m_offsetY;
    // A state with output width 400 and offset 10, shown 600 wide, gets 10 + (600 - 400) / 2 =
    // 110. A tile with no size yet takes the state's size and the offset as it stands.
    if (m_viewWidth > 0 && m_viewHeight > 0) {
        offsetX += (m_viewWidth - s->m_outputWidth) / 2;
        offsetY += (m_viewHeight - s->m_outputHeight) / 2;
    } else {
        m_viewWidth = s->m_outputWidth;
        m_viewHeight = s->m_outputHeight;
    }
    // The scale here also holds this tile's m_trueSizeX and m_trueSizeY, so a pixel offset from
    // elsewhere would not keep the same point at the centre; the midrate share does. With view
    // 800, true size 0.5, zoom 2, width 1000 and share 0.25 the offset is 400 - 250 = 150.
    if (m_zoomMode == kZoomExplicitTrueShape && s->GetImage()) {
        const bool odd = IsOddOrientation(m_orientation);
        const int w = odd ? s->GetImage()->GetRows() : s->GetImage()->GetColumns();
        const int h = odd ? s->GetImage()->GetColumns() : s->GetImage()->GetRows();
        offsetX = m_viewWidth / 2 - int(m_trueSizeX * m_storedZoomX * w * s->m_midrateX);
        offsetY = m_viewHeight / 2 - int(m_trueSizeY * m_storedZoomY * h * s->m_midrateY);
    }
    if (IsExplicitZoomMode(m_zoomMode)) {
        m_offsetX = offsetX;
        m_offsetY = offsetY;
        *changed = 1;
    }

    m_annotations.RemoveAll(TRUE);
    m_annotations.RemoveAll(FALSE);
    // The annotations it could point to have just been removed.
    m_pSelectedAnnotation = nullptr;
    m_annotations.m_orientation = m_orientation;
    // The text parsed here holds bare records, without the sized and light lines that come before
    // them in a full state, so both are marked as read.
    m_annotations.m_sizedRead = TRUE;
    m_annotations.m_lightRead = TRUE;
    m_annotations.Parse(s->FormatAnnotations().c_str(), m_imageWidth, m_imageHeight, TRUE);

    if (GetPanelKind() == kPanelPrint) {
        m_sourceViewWidth = s->m_outputWidth;
        m_sourceViewHeight = s->m_outputHeight;
        m_sourceKind = s->m_originViewMark;
        m_printSetup = TRUE;
        // The first SetZoom ran before the source size and m_printSetup were in place, so the zoom
        // is set again.
        if (IsExplicitZoomMode(m_zoomMode))
            SetZoom(m_zoomMode, m_storedZoomX, m_storedZoomY, changed, FALSE, TRUE);
    }

    // m_roiValid says that the state knows about regions, m_hasRoi that one was set; without both
    // the whole image counts.
    if (s->m_roiValid && s->m_hasRoi) {
        SetRoi(s->m_roi, FALSE);
    } else {
        m_roi = RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_roiSet = FALSE;
    }
    Relayout(m_orientation, m_zoomX, m_zoomY);
    // The live placement becomes the shared one (a miniature's own, the panel's elsewhere).
    SaveZoomState();
    IsVisible();
}

void CImageTile::CopyFromTile(CImageTile* other)
{
    if (!other || !other->GetImage())
        return;
    // The temporary state holds the other tile's image, and ApplyViewState does not compare
    // images, so the two tiles may show different ones.
    CImageViewState passing(other->GetImage());
    passing.CaptureFrom(other);
    int changed = 0;
    ApplyViewState(&passing, &changed);
}

BOOL CImageTile::MatchesViewState(const CImageViewState* s) const
{
    if (!s || s->GetImage() != m_pImage)
        return FALSE;
    if (s->m_stretchMode != m_zoomMode || s->m_orientation != m_orientation
        || s->m_windowWidth != m_windowWidth || s->m_windowCentre != m_windowCentre
        || (s->m_invert ? 1 : 0) != (m_invert ? 1 : 0)
        || (s->m_lightFlag ? 1 : 0) != (m_greyscale ? 1 : 0))
        return FALSE;
    // A state written without a region shows the whole image.
    const RECT whole { 0, 0, m_imageWidth, m_imageHeight };
    const RECT stateRoi = s->m_roiValid && s->m_hasRoi ? s->m_roi : whole;
    const RECT ownRoi = m_roiSet ? m_roi : whole;
    if (!SameRect(stateRoi, ownRoi))
        return FALSE;
    if (s->GetConvertedAnnotations() != m_annotations.FormatAll(TRUE))
        return FALSE;
    // Zooms and offsets are compared only when the mode does not imply them.
    if (IsImplicitZoomMode(m_zoomMode))
        return TRUE;
    // Half the view minus the offset is the distance from the image's edge to the view's centre,
    // so views of different size can match: 600 / 2 - 110 and 400 / 2 - 10 are both 190. The
    // shared placement is compared, not the live one.
    return std::abs(s->m_zoomX - m_storedZoomX) < kSameZoom
            && std::abs(s->m_zoomY - m_storedZoomY) < kSameZoom
            && m_sharedViewWidth / 2 - m_sharedOffsetX == s->m_outputWidth / 2 - s->m_offsetX
            && m_sharedViewHeight / 2 - m_sharedOffsetY == s->m_outputHeight / 2 - s->m_offsetY
        ? TRUE
        : FALSE;
}

BOOL CImageTile::MatchesTile(CImageTile* other) const
{
    if (!other || !other->GetImage())
        return FALSE;
    // The state carries the other tile's image, so tiles of different images do not match.
    CImageViewState state(other->GetImage());
    state.CaptureFrom(other);
    return MatchesViewState(&state);
}

BOOL CImageTile::TakeViewState(const CImageViewState* state)
{
    if (!state || state->GetImage() != m_pImage)
        return FALSE;
    if (!state->m_fromDisplay)
        return TRUE; // a fresh state: the tile's own defaults stand
    // The image's own state keeps its preset name as it stands.
    int changed = 0;
    ApplyViewState(state, &changed);
    m_lightSettingName = state->m_presetName;
    Refresh(FALSE);
    return TRUE;
}

BOOL CImageTile::ApplyImageViewState(const CImageViewState* state)
{
    if (!state || state->GetImage() != m_pImage)
        return FALSE;
    if (!state->m_fromDisplay)
        return TRUE;
    const BOOL invert = state->m_invert ? 1 : 0;
    const BOOL greyscale = state->m_lightFlag ? TRUE : FALSE;
    // When nothing differs, the layout and repaint are spared. The zooms can be compared exactly
    // because they are copied below without rounding or limits.
    if (m_windowWidth == state->m_windowWidth && m_windowCentre == state->m_windowCentre
        && m_invert == invert && m_greyscale == greyscale
        && m_lightSettingName == state->m_presetName && m_zoomMode == state->m_stretchMode
        && m_storedZoomX == state->m_zoomX && m_storedZoomY == state->m_zoomY
        && m_orientation == state->m_orientation && m_offsetX == state->m_offsetX
        && m_offsetY == state->m_offsetY && m_viewWidth == state->m_outputWidth
        && m_viewHeight == state->m_outputHeight)
        return TRUE;
    // Display fields only: the annotations, the region and the figure stay as the tile has them.
    m_windowWidth = state->m_windowWidth;
    m_windowCentre = state->m_windowCentre;
    m_invert = invert;
    m_greyscale = greyscale;
    m_lightSettingName = state->m_presetName;
    m_zoomMode = state->m_stretchMode;
    m_storedZoomX = state->m_zoomX;
    m_storedZoomY = state->m_zoomY;
    m_orientation = state->m_orientation;
    m_offsetX = state->m_offsetX;
    m_offsetY = state->m_offsetY;
    m_viewWidth = state->m_outputWidth;
    m_viewHeight = state->m_outputHeight;
    Relayout(m_orientation, m_zoomX, m_zoomY);
    Refresh(FALSE);
    return TRUE;
}
