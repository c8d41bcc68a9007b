// The image's tiles and views, its report figures and the overlays (localizer lines, hash marks)
// it draws on linked images.
#include "data/DcvImage.h"

#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "data/DcvGroup.h"
#include "data/DcvImageShared.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/StudyHost.h"
#include "data/TileSources.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <algorithm>
#include <cstring>

using namespace dcv_image_shared;

namespace
{

// These are the panel kinds whose tiles InvalidateImageTiles repaints. kPanelThumbnail is not
// among them: thumbnails are refreshed through StudyViews().InvalidateImageThumbnails instead.
bool IsFigureKind(int kind)
{
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint;
}

bool ShowsLinkedOverlay(const CDcvImage* image)
{
    int lines = StudyViews().AllLocalizerLines();
    int marks = StudyViews().AllHashMarks();
    return (image->ShowsLocalizerLines() && lines != 2) || lines == 1
        || (image->ShowsHashMarks() && marks != 2) || marks == 1;
}

// Every image of every open study that shows linked overlays in the image's space.
template <class Visit> void ForEachLinkedImage(const CDcvImage* image, Visit visit)
{
    if (!StudyHost().CurrentDocument())
        return;
    // The walk includes the image itself when its own overlays are on, so a visitor that must
    // leave it alone has to skip it.
    const std::string reference = image->GetFrameOfReference();
    for (CDcvStudy* study : StudyHost().CurrentDocument()->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* other : group->GetImages())
                if (other && ShowsLinkedOverlay(other)
                    && EqualsNoCase(other->GetFrameOfReference(), reference))
                    visit(other);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tiles and views

CImageTile* CDcvImage::CreateTile(CImagePanel* panel)
{
    if (!panel)
        return nullptr;
    CImageTile* tile = TileViews().NewTile(this, panel);
    // One more tile can change how urgently the image is needed, so the priority is worked out
    // again.
    UpdatePriority(FALSE);
    return tile;
}

// A tile already in the list is not added twice, so a single RemoveTile is enough to take it out.
void CDcvImage::AddTile(CImageTile* tile)
{
    if (!tile)
        return;
    CAppLockHolder lock(StudyHost().DcvImageLock());
    if (std::find(m_tiles.begin(), m_tiles.end(), tile) == m_tiles.end())
        m_tiles.push_back(tile);
}

void CDcvImage::RemoveTile(CImageTile* tile)
{
    {
        // The inner block ends the lock before the thumbnails are invalidated below. An unknown
        // tile returns from here and causes no repaint.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
        if (it == m_tiles.end())
            return;
        m_tiles.erase(it);
    }
    StudyViews().InvalidateImageThumbnails(this);
}

// Hands out a copy made under the lock. The walks below run over such a copy, so a tile call that
// adds or removes tiles cannot upset their iteration, and the lock is not held during the call.
// The copy holds bare pointers and does not keep a tile alive.
std::vector<CImageTile*> CDcvImage::GetTiles()
{
    CAppLockHolder lock(StudyHost().DcvImageLock());
    return m_tiles;
}

CImageTile* CDcvImage::FindTile(CImagePanel* panel)
{
    for (CImageTile* tile : GetTiles())
        if (TileViews().TilePanel(tile) == panel)
            return tile;
    return nullptr;
}

CImageTile* CDcvImage::FindTileForView(void* view)
{
    for (CImageTile* tile : GetTiles())
        if (TileViews().TileOwnerView(tile) == view)
            return tile;
    return nullptr;
}

CImageTile* CDcvImage::FindTileOfKind(int panelKind)
{
    for (CImageTile* tile : GetTiles())
        if (TileViews().TilePanelKind(tile) == panelKind)
            return tile;
    return nullptr;
}

BOOL CDcvImage::IsShownInImageView()
{
    return FindTileOfKind(kPanelImageView) ? TRUE : FALSE;
}

// m_tileFlags is the union of the visibility bits of all tiles, and the priority is worked out
// again only when that union changes. If two tiles report 1 and 2, the union is 3; a change after
// which they report 3 and 2 still gives 3 and ends early.
void CDcvImage::SetTileFlags(void* view, DWORD bits)
{
    DWORD all = 0;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        for (CImageTile* tile : m_tiles) {
            if (TileViews().TileOwnerView(tile) == view)
                TileViews().SetTileVisibility(tile, bits);
            all |= TileViews().TileVisibility(tile);
        }
        if (all == m_tileFlags)
            return;
        m_tileFlags = all;
    }
    // Called after the lock's block has closed.
    UpdatePriority(FALSE);
}

void CDcvImage::NotifyTiles(UINT changeFlags)
{
    for (CImageTile* tile : GetTiles())
        TileViews().TellTileImageChanged(tile, changeFlags);
}

void CDcvImage::NotifyTilesState(int state)
{
    for (CImageTile* tile : GetTiles())
        TileViews().InvalidateTileOverlayText(tile, state);
}

// Finds the tiles that still draw from other pixels than the image now offers for their panel
// kind, and tells only those. Both change bits go out together (256 | 512 = 768), whatever kind of
// pixels the tile shows.
void UpdateTileSources(CDcvImage* image)
{
    if (!image)
        return;
    for (CImageTile* tile : image->GetTiles())
        if (TileViews().TileSource(tile)
            != image->GetDisplayPixels(TileViews().TilePanelKind(tile)))
            TileViews().TellTileImageChanged(tile, kChangeFullPixels | kChangeThumbnail);
}

void CDcvImage::ClearTileOverlayTexts()
{
    for (CImageTile* tile : GetTiles())
        TileViews().ClearTileOverlayText(tile);
}

void CDcvImage::InvalidateTiles()
{
    for (CImageTile* tile : GetTiles())
        TileViews().InvalidateTile(tile);
}

void CDcvImage::InvalidateImageTiles()
{
    for (CImageTile* tile : GetTiles())
        if (IsFigureKind(TileViews().TilePanelKind(tile)))
            TileViews().InvalidateTile(tile);
}

void CDcvImage::RefreshTileViews(int, int)
{
    InvalidateImageTiles();
}

void CDcvImage::ResetViewState()
{
    // Before the first CaptureViewState there is no state, and nothing needs resetting.
    if (m_pViewState)
        TileViews().ResetViewState(m_pViewState);
}

void CDcvImage::CaptureViewState(CImageTile* tile)
{
    // Made at the first capture: a state never captured is the tiles' own defaults, and the
    // frames of a long object would each hold one that no tile ever reads.
    if (!m_pViewState)
        m_pViewState = TileViews().NewViewState(this);
    if (m_pViewState)
        TileViews().CaptureViewState(m_pViewState, tile);
}

// Makes a separate state and leaves the image's own m_pViewState untouched. The caller owns the
// result and must hand it on or delete it, as AddViewStateToReport does.
CImageViewState* CDcvImage::CreateViewState(CImageTile* tile)
{
    CImageViewState* state = TileViews().NewViewState(this);
    TileViews().CaptureViewState(state, tile);
    return state;
}

// As with CreateViewState, the new state belongs to the caller.
CImageViewState* CDcvImage::CreateViewStateFromText(const char* text)
{
    CImageViewState* state = TileViews().NewViewState(this);
    TileViews().ParseViewState(state, text);
    return state;
}

// ---------------------------------------------------------------------------------------------
// Report figures

BOOL CDcvImage::AddToReport(
    CImageViewState* state, int position, int width, int height, int x, int y)
{
    // The report takes the state over only when the result is TRUE. On FALSE, whether for a
    // missing study, a missing report or a refused figure, it still belongs to the caller.
    CDcvStudy* study = GetStudy();
    CReport* report = study ? study->GetReport() : nullptr;
    if (!state || !report)
        return FALSE;
    if (!StudyHost().InsertReportFigure(report, state, position, width, height, x, y))
        return FALSE;
    ChangeReportReferences(1);
    return TRUE;
}

BOOL CDcvImage::AddViewStateToReport(
    CImageTile* tile, int position, int width, int height, int x, int y)
{
    if (!tile)
        return FALSE;
    CImageViewState* state = CreateViewState(tile);
    if (AddToReport(state, position, width, height, x, y))
        return TRUE;
    TileViews().DeleteViewState(state); // refused: the report did not take it
    return FALSE;
}

void CDcvImage::ChangeReportReferences(int delta)
{
    // Only crossing zero changes how the image is drawn: 0 to 1 and 1 to 0 refresh the thumbnails
    // and figure tiles, while 1 to 2 does not.
    bool before = m_reportRefs > 0;
    m_reportRefs += delta;
    if (before != (m_reportRefs > 0)) {
        StudyViews().InvalidateImageThumbnails(this);
        RefreshTileViews(0, 0);
    }
    UpdateReportMarks();
}

void CDcvImage::UpdateReportMarks()
{
    for (CImageTile* tile : GetTiles()) {
        int kind = TileViews().TilePanelKind(tile);
        if (kind == kPanelThumbnail || kind == kPanelImageView)
            TileViews().IsTileVisible(tile);
    }
}

// ---------------------------------------------------------------------------------------------
// Overlays

void CDcvImage::SetShowLocalizerLines(BOOL show)
{
    // A BOOL can carry any non-zero int. Brought to 1 or 0 first, a call with 5 on a flag that is
    // already TRUE counts as no change.
    show = show ? TRUE : FALSE;
    if (show == m_showLocalizerLines)
        return;
    m_showLocalizerLines = show;
    // The flag is stored in either case; only the repaint depends on there being a current image.
    if (StudyViews().CurrentImage())
        InvalidateTiles();
}

void CDcvImage::SetShowHashMarks(BOOL show)
{
    show = show ? TRUE : FALSE;
    if (show == m_showHashMarks)
        return;
    m_showHashMarks = show;
    if (StudyViews().CurrentImage())
        InvalidateTiles();
}

// Repaints whole tiles, and those of the image itself too when its overlays are on.
// RedrawLocalizerLinesOnOthers is the narrower form.
void RedrawLinkedOverlays(CDcvImage* image)
{
    if (image)
        ForEachLinkedImage(image, [](CDcvImage* other) { other->InvalidateTiles(); });
}

// Repaints just the strip around this image's line on each linked tile, not the whole tile, and
// leaves this image's own tiles out.
void CDcvImage::RedrawLocalizerLinesOnOthers()
{
    ForEachLinkedImage(this, [this](CDcvImage* other) {
        if (other == this)
            return;
        for (CImageTile* tile : other->GetTiles()) {
            POINT ends[2];
            // The end points are read only after a successful layout; a tile without one has no
            // line to repaint.
            if (!TileViews().ComputeTileLayout(tile, ends, this))
                continue;
            RECT r;
            // The right and bottom edges of a RECT are exclusive, hence the + 1: without it a
            // vertical or horizontal line would give an empty rectangle. One more pixel is then
            // added on each side. Ends (10,40) and (30,20) give left 10, top 20, right 31, bottom
            // 41, and finally 9, 19, 32, 42.
            r.left = std::min(ends[0].x, ends[1].x);
            r.right = std::max(ends[0].x, ends[1].x) + 1;
            r.top = std::min(ends[0].y, ends[1].y);
            r.bottom = std::max(ends[0].y, ends[1].y) + 1;
            r.left -= 1;
            r.top -= 1;
            r.right += 1;
            r.bottom += 1;
            TileViews().InvalidateTileRect(tile, r);
        }
    });
}

void CDcvImage::WriteGeometry(BYTE** position) const
{
    // Writes exactly 32 bytes, three doubles and two 32-bit integers, and moves *position past
    // them. The caller must provide that much room. A null position writes nothing.
    if (!position || !*position)
        return;
    BYTE* p = *position;
    auto putDouble = [&p](double value) {
        // The bit pattern is copied out and written by shifts, lowest byte first, so the bytes
        // come out the same whatever the machine's byte order.
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            *p++ = static_cast<BYTE>(bits >> (8 * i));
    };
    auto putInt = [&p](std::int32_t value) {
        // The shifts work on the unsigned form: 1 becomes the bytes 1, 0, 0, 0, and -1 becomes
        // four bytes of 255.
        std::uint32_t bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            *p++ = static_cast<BYTE>(bits >> (8 * i));
    };
    // The order of these five values is the layout; a reader must take them in the same order.
    putDouble(m_calibX);
    putDouble(m_calibY);
    putDouble(m_calibSingle);
    putInt(m_useSingleFactor);
    putInt(m_spacingSource);
    *position = p;
}
