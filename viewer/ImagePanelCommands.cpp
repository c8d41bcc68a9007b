// The text commands of an image panel: one operation per verb that changes the tiles, formats
// the command and hands it on; the parser applies received commands without sending them on.
#include "data/StudyHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ViewerHost.h"
#include "viewer/WordReader.h"

#include "annotations/AnnotationList.h"
#include "base/LockHolder.h"
#include "base/TextEncoding.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/WindowLut.h"
#include "viewer/GridPage.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/OverlayText.h"
#include "viewer/PageCell.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileView.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string_view>

namespace
{

// These codes go through SendCommand to DistributeCommand. kModeOtherSets is used by
// MoveImagePosition and by the frame changes of a running cine; the cine speed and mode commands
// pass 3 as a plain number.
constexpr int kModeAll = 3;
constexpr int kModeOtherSets = 1;
constexpr int kDefaultZoomMode = kZoomFit;
constexpr int kDefaultResample = 1;

// Text past 511 characters is cut off by snprintf. Names and annotation records, which have no
// fixed length, are therefore joined as strings by their callers. A std::string argument has to be
// passed as c_str().
std::string Format(const char* format, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

// Runs apply on each tile with a fresh change flag and invalidates the views at most once, after
// the last tile, if repaint is set and a tile reported a change.
template <class F> void CImagePanel::ForEachTile(F apply, BOOL repaint)
{
    int changed = 0;
    // The loop walks a copy of the pointer list, so an apply that alters m_tiles does not upset
    // the iteration.
    for (CImageTile* tile : std::vector<CImageTile*>(m_tiles)) {
        int c = 0;
        apply(tile, &c);
        changed |= c;
    }
    if (repaint && changed)
        InvalidateTileViews();
}

// The last step of most operations. With send, SendCommand does the whole hand-over, linked panels
// included. Without it, linked panels still apply the text but send nothing on. With neither, the
// change stays in this panel.
void CImagePanel::Distribute(const std::string& text, BOOL send, BOOL linked, int mode)
{
    if (send) {
        SendCommand(text, linked, mode);
    } else if (linked) {
        for (CImagePanel* panel : GetLinkedPanels())
            panel->ParseCommand(text, FALSE);
    }
}

void CImagePanel::SendCommand(const std::string& text, BOOL linked, int mode)
{
    // A thumbnail takes its own route and returns: linked and mode play no part, and the command
    // goes only to panels that show the same image and to the collaboration session. The receivers
    // parse with send FALSE, so they do not answer with the same command.
    if (m_kind == kPanelThumbnail) {
        // The other thumbnails of the series follow.
        if (CDcvImage* image = GetCurrentImage()) {
            for (CImageTile* tile : image->GetTiles()) {
                CImagePanel* other = tile->GetPanel();
                if (other && other != this
                    && (other->m_kind == kPanelThumbnail || other->m_kind == kPanelInsertedImages))
                    other->ParseCommand(text, FALSE);
            }
            ViewerCollab().SendThumbnailCommand(image->GetGroup(), text);
        }
        return;
    }
    // The guard is up only while DistributeCommand runs; it is down again before the linked panels
    // below parse the text.
    m_echoGuard = TRUE;
    DistributeCommand(text, mode);
    m_echoGuard = FALSE;
    // Linked panels parse with TRUE, so each also distributes the command for itself. Only
    // miniatures and image views lead others in this way.
    if ((m_kind == kPanelMiniature || m_kind == kPanelImageView) && linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->ParseCommand(text, TRUE);
}

// Text may hold several commands in a row, such as "FlipX 1 RotateLeft 1": each verb takes its own
// arguments and the loop goes on with the next word. If an argument is missing or unreadable,
// parsing ends there; commands before it stay applied and the rest is dropped. The operations that
// have a linked parameter get FALSE, so a received command is not passed along the links again.
// The result is TRUE in each case.
BOOL CImagePanel::ParseCommand(const std::string& text, BOOL send)
{
    CWordReader r(text);
    std::string verb;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    double x = 0, y = 0;
    while (r.Word(verb)) {
        if (verb == "CinePhase") {
            if (!r.Int(a) || !r.Flag(b) || !r.Flag(c))
                return TRUE;
            // Calls ShowFrame directly and not SetCinePhase, so a received frame number moves this
            // panel without going through its cine link group.
            if (a != m_current)
                ShowFrame(a, b, send, c);
        } else if (verb == "TileMode") {
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c) || !r.Flag(d))
                return TRUE;
            SetTileMode(a, b, c, d, send);
        } else if (verb == "MoveImagePosition") {
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c))
                return TRUE;
            MoveImagePosition(a, b, c, send, FALSE);
        } else if (verb == "CenterImage") {
            if (!r.Flag(a))
                return TRUE;
            CenterImage(a, send, FALSE);
        } else if (verb == "SetImageZoomPosClip") {
            if (!r.Int(a) || !r.Int(b) || !r.Double(x) || !r.Double(y) || !r.Int(c) || !r.Int(d)
                || !r.Int(e) || !r.Int(f) || !r.Flag(g))
                return TRUE;
            // The text carries stored zoom codes, not the modes used in memory.
            // ZoomModeToStoredCode is applied when the command is written, so the reverse is
            // needed here.
            SetImageZoomPosClip(a, StoredCodeToZoomMode(b), x, y, c, d, e, f, g, send, FALSE);
        } else if (verb == "CreateAnnotation") {
            if (!r.Int(a) || !r.Int(b) || !r.Int(c) || !r.Int(d) || !r.Flag(e))
                return TRUE;
            CreateAnnotation(a, b, c, d, e, send, FALSE);
        } else if (verb == "SelectAnnotation" || verb == "ChangeAnnotationColor") {
            if (!r.Int(a) || !r.Int(b) || !r.Int(c) || !r.Flag(d))
                return TRUE;
            if (verb == "SelectAnnotation")
                SelectAnnotation(a, b, c, d, send, FALSE);
            else
                ChangeAnnotationColor(a, b, c, d, send, FALSE);
        } else if (verb == "ToggleShowIndex" || verb == "ToggleShowValue"
            || verb == "ToggleTickMarks" || verb == "DeleteAnnotation"
            || verb == "DeleteAnnotations") {
            // These five share one shape: tile, number, repaint. For DeleteAnnotations the second
            // number is the scope, for the others the index of an annotation.
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c))
                return TRUE;
            if (verb == "ToggleShowIndex")
                ToggleShowIndex(a, b, c, send, FALSE);
            else if (verb == "ToggleShowValue")
                ToggleShowValue(a, b, c, send, FALSE);
            else if (verb == "ToggleTickMarks")
                ToggleTickMarks(a, b, c, send, FALSE);
            else if (verb == "DeleteAnnotation")
                DeleteAnnotation(a, b, c, send, FALSE);
            else
                DeleteAnnotations(a, b, c, send, FALSE);
        } else if (verb == "UpdateAnnotation") {
            std::string record;
            if (!r.Int(a) || !r.Int(b) || !r.Word(record) || !r.Flag(c))
                return TRUE;
            // The record was URL-encoded by the sender so that its blanks do not split it into
            // several words.
            UpdateAnnotation(a, b, UrlDecode(record), c, send, FALSE);
        } else if (verb == "ResetToolParam") {
            if (!r.Flag(a))
                return TRUE;
            ResetToolParam(a, send, FALSE);
        } else if (verb == "ResetStretchMode") {
            if (!r.Flag(a))
                return TRUE;
            ResetStretchMode(a, send, FALSE);
        } else if (verb == "ResetOrientation") {
            if (!r.Flag(a))
                return TRUE;
            ResetOrientation(a, send, FALSE);
        } else if (verb == "ResetImgZoomFactor") {
            if (!r.Flag(a))
                return TRUE;
            ResetImgZoomFactor(a, send, FALSE);
        } else if (verb == "SetStretchMode") {
            if (!r.Int(a) || !r.Flag(b))
                return TRUE;
            SetStretchMode(a, b, send, FALSE);
        } else if (verb == "SetImgZoomFactor") {
            if (!r.Int(a) || !r.Double(x) || !r.Double(y) || !r.Flag(b))
                return TRUE;
            MoveImgZoomFactor(StoredCodeToZoomMode(a), x, y, b, send, FALSE);
        } else if (verb == "StepImgZoomFactor") {
            if (!r.Int(a) || !r.Int(b) || !r.Int(c) || !r.Flag(d))
                return TRUE;
            StepImgZoomFactor(a, b, c, d, send, FALSE);
        } else if (verb == "MoveImgZoomFactor") {
            if (!r.Int(a) || !r.Double(x) || !r.Double(y) || !r.Int(b) || !r.Int(c) || !r.Flag(d))
                return TRUE;
            MoveImgZoomFactor(StoredCodeToZoomMode(a), x, y, b, c, d, send, FALSE);
        } else if (verb == "SetOrientation") {
            if (!r.Int(a) || !r.Flag(b))
                return TRUE;
            SetOrientation(a, b, send, FALSE);
        } else if (verb == "FlipX" || verb == "FlipY" || verb == "RotateRight"
            || verb == "RotateLeft") {
            if (!r.Flag(a))
                return TRUE;
            if (verb == "FlipX")
                FlipX(a, send, FALSE);
            else if (verb == "FlipY")
                FlipY(a, send, FALSE);
            else if (verb == "RotateRight")
                RotateRight(a, send, FALSE);
            else
                RotateLeft(a, send, FALSE);
        } else if (verb == "ResetLightSetting") {
            if (!r.Flag(a))
                return TRUE;
            ResetLightSetting(a, send, FALSE);
        } else if (verb == "UseLightSetting") {
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c) || !r.Flag(d) || !r.Flag(e))
                return TRUE;
            UseLightSetting(a, b, c, d, e, send, FALSE);
        } else if (verb == "ResetLightWindowLevel") {
            if (!r.Flag(a))
                return TRUE;
            ResetLightWindowLevel(a, send, FALSE);
        } else if (verb == "UseLightWindowLevel") {
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c))
                return TRUE;
            UseLightWindowLevel(a, b, c, send, FALSE);
        } else if (verb == "ShiftLightWindowLevelStart") {
            ShiftLightWindowLevelStart(send, FALSE);
        } else if (verb == "ShiftLightWindowLevel") {
            if (!r.Int(a) || !r.Int(b) || !r.Flag(c))
                return TRUE;
            ShiftLightWindowLevel(a, b, c, send, FALSE);
        } else if (verb == "UseLightWindow") {
            if (!r.Int(a) || !r.Flag(b))
                return TRUE;
            UseLightWindow(a, b, send, FALSE);
        } else if (verb == "UseLightLevel") {
            if (!r.Int(a) || !r.Flag(b))
                return TRUE;
            UseLightLevel(a, b, send, FALSE);
        } else if (verb == "UseLightInvert") {
            if (!r.Flag(a) || !r.Flag(b))
                return TRUE;
            UseLightInvert(a, b, send, FALSE);
        } else if (verb == "ChangeLightInvert") {
            if (!r.Flag(a))
                return TRUE;
            ChangeLightInvert(a, send, FALSE);
        } else if (verb == "UseGreyscale") {
            if (!r.Flag(a) || !r.Flag(b))
                return TRUE;
            UseGreyscale(a, b, send, FALSE);
        } else if (verb == "SetLightSettingName") {
            // A name may contain blanks, so it takes the rest of the line. This command has to be
            // the last on its line, or what follows becomes part of the name.
            SetLightSettingName(r.RestOfLine(), send, FALSE);
        } else if (verb == "SetCineMode") {
            if (!r.Int(a) || !r.Int(b))
                return TRUE;
            SetCineMode(a, b, send, FALSE);
        } else if (verb == "SetCineSpeed") {
            if (!r.Int(a))
                return TRUE;
            SetCineSpeed(a, send, FALSE);
        } else if (verb == "SetRoi") {
            // The values stay in the text and are passed over word by word afterwards.
            long left = 0, top = 0, right = 0, bottom = 0;
            // Unlike the other verbs, bad values here do not end the parsing: the region is
            // skipped and the numbers are then read as verbs that match nothing.
            if (std::sscanf(r.Rest(), "%d %ld %ld %ld %ld", &a, &left, &top, &right, &bottom) == 5
                && a >= 0 && a < int(m_tiles.size()))
                SetRoi(a, int(left), int(top), int(right), int(bottom), send);
        } else if (verb == "ResetRoi") {
            ResetRoi(send);
        }
        // Any other word is passed over.
    }
    // Reached only when the whole text was read; a return on a bad argument skips this refresh.
    if (ViewerObjects().ActivePanel() == this)
        if (ViewerCollab().FollowsWithoutControl())
            ViewerFrames().RefreshToolbars(0);
    return TRUE;
}

// ---- The operations ----

void CImagePanel::ShowFrame(int index, BOOL activate, BOOL send, BOOL paintNow)
{
    // Clamped before the comparison, so a request past the end while the last image is shown
    // counts as no change.
    index = ClampIndex(index);
    if (index == m_current)
        return;
    int previousFirst = 0;
    int previousLast = 0;
    // The old range has to be read before m_current changes, because RequestMovedImages compares
    // it with the new one further down.
    GetShownRange(&previousFirst, &previousLast);
    {
        // The image lock covers just the write of the index and is released before the views are
        // filled.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = index;
    }
    AssignTilesToViews(paintNow);
    // The neighbours in the cell link chain keep the same index.
    if (CPageCell* cell = GetCell(); cell && dynamic_cast<CGridPage*>(GetOwner())) {
        for (CPageCell* neighbour : { cell->GetLinkPrev(), cell->GetLinkNext() }) {
            auto* panel = neighbour ? dynamic_cast<CImagePanel*>(neighbour->GetContent()) : nullptr;
            // Each panel stores its index before it looks at its neighbours, and this test skips
            // those that already have it. In a chain A, B, C a change in A goes to B, then from B
            // to C, and does not run back. Neighbours get activate FALSE, so they do not take over
            // the active image.
            if (panel && panel != this && panel->m_current != index)
                panel->ShowFrame(index, FALSE, send, paintNow);
        }
    }
    RequestMovedImages(previousFirst, previousLast);
    ViewerFrames().UpdateFrameNumberOnBars(this);
    if (ViewerObjects().ActivePanel() == this && activate)
        ViewerObjects().SetActiveImage(GetCurrentImage(), 0);
    // The linked argument is FALSE: linked panels are not moved by this command. During a cine the
    // narrower mode is used, and StopCine sends the final frame separately.
    if (send)
        SendCommand(Format("CinePhase %d %d %d", m_current, activate ? 1 : 0, paintNow ? 1 : 0),
            FALSE, m_cineRunning.load() ? kModeOtherSets : kModeAll);
}

// Columns and rows are at least 1, so 0 by 3 becomes 1 by 3. The flag is stored even if the grid
// stays the same, but then nothing is laid out or sent.
void CImagePanel::SetTileMode(int columns, int rows, int flag, BOOL relayout, BOOL send)
{
    m_tileLayoutFlag = flag ? 1 : 0;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == m_columns && rows == m_rows)
        return;
    // Cine runs on a single tile only: a change to 2 by 1 stops it before the layout is replaced.
    if (columns * rows > 1)
        StopCine();
    SetTileLayout(columns, rows, flag);
    if (relayout)
        AssignTilesToViews();
    // Sends the members, not the arguments, so receivers get the values in force after
    // SetTileLayout.
    if (send)
        SendCommand(
            Format("TileMode %d %d %d %d", m_columns, m_rows, m_tileLayoutFlag, relayout ? 1 : 0),
            FALSE, kModeAll);
}

// Sends the distance, not the resulting position, so each receiving tile moves from where it is.
void CImagePanel::MoveImagePosition(int dx, int dy, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->PanBy(dx, dy, c, FALSE); }, repaint);
    Distribute(Format("MoveImagePosition %d %d %d", dx, dy, repaint ? 1 : 0), send, linked,
        kModeOtherSets);
}

void CImagePanel::CenterImage(BOOL repaint, BOOL send, BOOL linked)
{
    // The two marks, 0 before and 1 after, bracket the change of the tiles. The closing one is set
    // before the command is handed on. Several operations below follow the same pattern, so an
    // early return between the two would leave the pair open.
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // The display size is brought up to date first, so that the centring works with the
            // current one.
            t->UpdateDisplaySize(FALSE);
            t->CenterImage(c, FALSE);
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("CenterImage %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::SetImageZoomPosClip(int tileIndex, int zoomMode, double zoomX, double zoomY,
    int left, int top, int viewWidth, int viewHeight, BOOL repaint, BOOL send, BOOL linked)
{
    // A bad tile index ends the call before Distribute, so such a command is not passed on either.
    if (tileIndex < 0 || tileIndex >= int(m_tiles.size()))
        return;
    CImageTile* tile = m_tiles[tileIndex];
    int changed = 0;
    // Zoom comes before the offset, so the sender's placement is what remains, whatever the zoom
    // change did to the position.
    tile->SetZoom(zoomMode, zoomX, zoomY, &changed, FALSE, TRUE);
    // A print tile keeps its own centre; the others take the sender's placement, adjusted for
    // a view of another size.
    if (m_kind != kPanelPrint)
        tile->SetOffset(left + (tile->m_viewWidth - viewWidth) / 2,
            top + (tile->m_viewHeight - viewHeight) / 2, &changed, FALSE);
    tile->m_sourceViewWidth = viewWidth;
    tile->m_sourceViewHeight = viewHeight;
    if (repaint && changed) {
        tile->Refresh(FALSE);
        InvalidateTileViews();
    }
    // Passes on the sender's own offset and view size, not the adjusted ones, so that each further
    // receiver adjusts once from the original numbers.
    Distribute(Format("SetImageZoomPosClip %d %d %s %s %d %d %d %d %d", tileIndex,
                   ZoomModeToStoredCode(zoomMode), FormatFixed(zoomX).c_str(),
                   FormatFixed(zoomY).c_str(), left, top, viewWidth, viewHeight, repaint ? 1 : 0),
        send, linked, kModeAll);
}

// Null for an index outside the tiles; callers have to test for it.
CAnnotationList* CImagePanel::AnnotationsOfTile(int tileIndex) const
{
    if (tileIndex < 0 || tileIndex >= int(m_tiles.size()))
        return nullptr;
    return &m_tiles[tileIndex]->GetAnnotationList();
}

namespace
{

// One user action reaches each tile once, however many panels hand its command on: linked
// panels and the paired page usually show the same image and are handed the command within
// the same call.
class CAnnotationAction
{
public:
    // The outermost object starts the action and its end clears the set. Commands handed to other
    // panels within the call create nested objects, which only raise the depth. It must therefore
    // be a named local that lives until Distribute has returned.
    CAnnotationAction() { ++s_depth; }
    ~CAnnotationAction()
    {
        if (--s_depth == 0)
            s_reached.clear();
    }
    CAnnotationAction(const CAnnotationAction&) = delete;
    CAnnotationAction& operator=(const CAnnotationAction&) = delete;
    // Marks the tile and answers true only the first time in an action; Reached asks without
    // marking.
    static bool Reach(const CImageTile* tile) { return s_reached.insert(tile).second; }
    static bool Reached(const CImageTile* tile) { return s_reached.count(tile) != 0; }

private:
    // Shared by all panels and not locked, so annotation operations have to stay on one thread.
    static inline int s_depth = 0;
    static inline std::set<const CImageTile*> s_reached;
};

} // namespace

// Applies the change to the chosen tile first and then to the other tiles of the same image,
// leaving out those already reached. The caller needs a live CAnnotationAction: without one the
// marks would not be cleared and the next action would pass over these tiles. Returns the chosen
// tile even if it was left out, and null only for a bad index.
CImageTile* CImagePanel::ApplyToTilesOfImage(
    int tileIndex, const std::function<void(CImageTile&)>& apply)
{
    if (tileIndex < 0 || tileIndex >= int(m_tiles.size()))
        return nullptr;
    CImageTile* first = m_tiles[tileIndex];
    // The tiles are collected before the first change, so apply may alter the image's own list
    // while this loop runs.
    std::vector<CImageTile*> tiles { first };
    if (CDcvImage* image = first->GetImage())
        for (CImageTile* tile : image->GetTiles())
            if (tile != first)
                tiles.push_back(tile);
    for (CImageTile* tile : tiles)
        if (CAnnotationAction::Reach(tile))
            apply(*tile);
    return first;
}

// Holds back commands on spine labels, whose other copies the study's label model places. The type
// is looked up after the change, which works for selecting, colouring and updating because the
// entry is still at its index; deleting has to look beforehand.
void CImagePanel::DistributeAnnotationCommand(
    const std::string& text, int tileIndex, int index, BOOL send, BOOL linked)
{
    CAnnotationList* list = AnnotationsOfTile(tileIndex);
    if (list && list->GetTypeAt(index) == kSpineLabelAnnotation)
        return;
    Distribute(text, send, linked, kModeAll);
}

// Returns the annotation made in the chosen tile. Null can also mean that an earlier panel of the
// same action made it already.
CAnnotation* CImagePanel::CreateAnnotation(
    int tileIndex, int type, int x, int y, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    const CSharedFigureNumber oneFigure;
    CImageTile* target
        = tileIndex >= 0 && tileIndex < int(m_tiles.size()) ? m_tiles[tileIndex] : nullptr;
    // A tile that an earlier panel of this action reached made the annotation already.
    const bool madeBefore = target && CAnnotationAction::Reached(target);
    CAnnotation* created = nullptr;
    if (type == kSpineLabelAnnotation) {
        // The study's label model places the other copies of a spine label itself.
        if (target && !madeBefore)
            created = target->DoCreateAnnotation(type, x, y, repaint);
        return created;
    }
    ApplyToTilesOfImage(tileIndex, [&](CImageTile& tile) {
        CAnnotation* made = tile.DoCreateAnnotation(type, x, y, repaint);
        // Each tile of the image gets its own annotation; only the one of the addressed tile is
        // returned.
        if (&tile == target)
            created = made;
    });
    // A panel whose tile was served earlier still hands the command on, since its own linked
    // panels may show other images. If nothing was made at all, nothing is sent.
    if ((created || madeBefore) && type != kSpineLabelAnnotation)
        Distribute(
            Format("CreateAnnotation %d %d %d %d %d", tileIndex, type, x, y, repaint ? 1 : 0), send,
            linked, kModeAll);
    return created;
}

// The same index is used in each tile of the image, so their annotation lists have to keep the
// same order. This holds for the other operations that take an index too.
void CImagePanel::SelectAnnotation(
    int tileIndex, int index, int editState, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoSelectAnnotation(index, editState, repaint); });
    DistributeAnnotationCommand(
        Format("SelectAnnotation %d %d %d %d", tileIndex, index, editState, repaint ? 1 : 0),
        tileIndex, index, send, linked);
}

void CImagePanel::ChangeAnnotationColor(
    int tileIndex, int index, int colour, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(tileIndex, [&](CImageTile& tile) {
        // The colour travels as a decimal COLORREF, with red in the lowest byte: 255 is pure red
        // and 65280 pure green.
        tile.DoChangeAnnotationColor(index, static_cast<COLORREF>(colour), repaint);
    });
    DistributeAnnotationCommand(
        Format("ChangeAnnotationColor %d %d %d %d", tileIndex, index, colour, repaint ? 1 : 0),
        tileIndex, index, send, linked);
}

// A toggle must reach each tile exactly once. If two linked panels show the same image, the second
// is handed the command within this call, and without the action's marks it would switch the index
// back.
void CImagePanel::ToggleShowIndex(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoToggleShowIndex(index, repaint); });
    Distribute(Format("ToggleShowIndex %d %d %d", tileIndex, index, repaint ? 1 : 0), send, linked,
        kModeAll);
}

void CImagePanel::ToggleShowValue(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked)
{
    // As with the index, the action has to outlive Distribute, or the value would be switched
    // twice in a shared image.
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoToggleShowValue(index, repaint); });
    Distribute(Format("ToggleShowValue %d %d %d", tileIndex, index, repaint ? 1 : 0), send, linked,
        kModeAll);
}

void CImagePanel::ToggleTickMarks(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoToggleTickMarks(index, repaint); });
    Distribute(Format("ToggleTickMarks %d %d %d", tileIndex, index, repaint ? 1 : 0), send, linked,
        kModeAll);
}

void CImagePanel::UpdateAnnotation(
    int tileIndex, int index, const std::string& record, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoUpdateAnnotation(index, record, repaint); });
    // Built by joining strings because a long record would not fit the buffer of Format. The
    // encoding keeps it a single word for ParseCommand.
    DistributeAnnotationCommand("UpdateAnnotation " + std::to_string(tileIndex) + " "
            + std::to_string(index) + " " + UrlEncode(record) + (repaint ? " 1" : " 0"),
        tileIndex, index, send, linked);
}

void CImagePanel::DeleteAnnotation(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    // A spine label is known only before it goes.
    CAnnotationList* list = AnnotationsOfTile(tileIndex);
    // After the deletion the index names another annotation or none, so asking then, as
    // DistributeAnnotationCommand does, would test the wrong entry.
    const BOOL spineLabel = list && list->GetTypeAt(index) == kSpineLabelAnnotation;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoDeleteAnnotation(index, repaint); });
    if (!spineLabel)
        Distribute(Format("DeleteAnnotation %d %d %d", tileIndex, index, repaint ? 1 : 0), send,
            linked, kModeAll);
}

// The scope goes unchanged to each tile and into the text. There is no single annotation to test,
// so the command is sent without regard to spine labels.
void CImagePanel::DeleteAnnotations(int tileIndex, int scope, BOOL repaint, BOOL send, BOOL linked)
{
    CAnnotationAction action;
    ApplyToTilesOfImage(
        tileIndex, [&](CImageTile& tile) { tile.DoDeleteAnnotations(scope, repaint); });
    Distribute(Format("DeleteAnnotations %d %d %d", tileIndex, scope, repaint ? 1 : 0), send,
        linked, kModeAll);
}

// Resets resampling, view and light in one command, so receivers do the three together as well.
void CImagePanel::ResetToolParam(BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // Writing the field reports nothing by itself, so the change flag is raised by hand,
            // and only if the value differs; otherwise the views would not be repainted.
            if (t->m_resampleMode != kDefaultResample)
                *c = 1;
            t->m_resampleMode = kDefaultResample;
            t->ResetView(c, repaint);
            t->ResetLight(c, repaint);
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("ResetToolParam %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::ResetStretchMode(BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            if (t->m_resampleMode != kDefaultResample)
                *c = 1;
            t->m_resampleMode = kDefaultResample;
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("ResetStretchMode %d", repaint ? 1 : 0), send, linked, kModeAll);
}

// Orientation 0 is the reset state. Receivers end up in it whatever they had before.
void CImagePanel::ResetOrientation(BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile([&](CImageTile* t, int* c) { t->SetOrientation(0, c, repaint); }, repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("ResetOrientation %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::ResetImgZoomFactor(BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            t->SetZoom(kDefaultZoomMode, 1.0, 1.0, c, repaint, TRUE);
            // The test is on the constant, so it has the same result for each tile; it makes
            // centring follow if the default is ever set to an explicit mode.
            if (IsExplicitZoomMode(kDefaultZoomMode))
                t->CenterImage(c, FALSE);
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("ResetImgZoomFactor %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::SetStretchMode(int stretch, BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // Compared before the write, so choosing the mode already in use causes no repaint.
            if (t->m_resampleMode != stretch)
                *c = 1;
            t->m_resampleMode = stretch;
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("SetStretchMode %d %d", stretch, repaint ? 1 : 0), send, linked, kModeAll);
}

// Sets an absolute zoom after an optional pan; ParseCommand uses it for the SetImgZoomFactor verb
// as well.
void CImagePanel::MoveImgZoomFactor(
    int zoomMode, double zoomX, double zoomY, int dx, int dy, BOOL repaint, BOOL send, BOOL linked)
{
    // True-size modes need a plane for every image and a calibrated monitor.
    if (IsTrueShapeZoomMode(zoomMode) && (!AllTilesHavePlane() || !m_calibration.valid)) {
        // Replaced before the tiles are touched and before the text is written, so linked panels
        // and other receivers get the fallback too and stay in step with this panel.
        zoomMode = kDefaultZoomMode;
        zoomX = zoomY = 1.0;
    }
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // The pan comes before the zoom, as in StepImgZoomFactor; swapping the two could move
            // the image by a different amount.
            if (dx || dy)
                t->PanBy(dx, dy, c, FALSE);
            t->SetZoom(zoomMode, zoomX, zoomY, c, repaint, TRUE);
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("MoveImgZoomFactor %d %s %s %d %d %d", ZoomModeToStoredCode(zoomMode),
                   FormatFixed(zoomX).c_str(), FormatFixed(zoomY).c_str(), dx, dy, repaint ? 1 : 0),
        send, linked, kModeAll);
    // The toolbox bars of every frame show the active tile's zoom.
    if (ViewerObjects().ActivePanel() == this)
        ViewerFrames().UpdateToolboxBarsForActiveTile();
}

void CImagePanel::StepImgZoomFactor(int step, int dx, int dy, BOOL repaint, BOOL send, BOOL linked)
{
    SetCommandMark(0, FALSE);
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // Each tile steps from its own stored factor, so tiles with different zooms stay
            // different. The command carries the step and not a factor, and receivers work it out
            // from their own values.
            const double zx = StepZoomFactor(t->m_storedZoomX, step);
            const double zy = StepZoomFactor(t->m_storedZoomY, step);
            if (dx || dy)
                t->PanBy(dx, dy, c, FALSE);
            int mode = t->m_zoomMode;
            // Modes 0 and 2 are replaced by 1 and 3 before the stepped factors are set; a tile in
            // another mode keeps it.
            if (mode == 0)
                mode = 1;
            else if (mode == 2)
                mode = 3;
            t->SetZoom(mode, zx, zy, c, repaint, TRUE);
        },
        repaint);
    SetCommandMark(1, FALSE);
    Distribute(Format("StepImgZoomFactor %d %d %d %d", step, dx, dy, repaint ? 1 : 0), send, linked,
        kModeAll);
    // The toolbox bars of every frame show the active tile's zoom.
    if (ViewerObjects().ActivePanel() == this)
        ViewerFrames().UpdateToolboxBarsForActiveTile();
}

// Sets the same orientation everywhere, while the flips and turns below start from what each tile
// has. Only this one brings panels that differ back into line.
void CImagePanel::SetOrientation(int orientation, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile(
        [&](CImageTile* t, int* c) { t->SetOrientation(orientation, c, repaint); }, repaint);
    Distribute(
        Format("SetOrientation %d %d", orientation, repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::FlipX(BOOL repaint, BOOL send, BOOL linked)
{
    // Relative to each tile's present state: tiles that differed before differ afterwards.
    ForEachTile([&](CImageTile* t, int* c) { t->FlipX(c, repaint); }, repaint);
    Distribute(Format("FlipX %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::FlipY(BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->FlipY(c, repaint); }, repaint);
    Distribute(Format("FlipY %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::RotateRight(BOOL repaint, BOOL send, BOOL linked)
{
    // Like the flips, this sends the action itself and not the resulting orientation.
    ForEachTile([&](CImageTile* t, int* c) { t->RotateRight(c, repaint); }, repaint);
    Distribute(Format("RotateRight %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::RotateLeft(BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->RotateLeft(c, repaint); }, repaint);
    Distribute(Format("RotateLeft %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::ResetLightSetting(BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->ResetLight(c, repaint); }, repaint);
    Distribute(Format("ResetLightSetting %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::UseLightSetting(
    int width, int level, int invert, int greyscale, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile(
        [&](CImageTile* t, int* c) { t->SetLight(width, level, invert, greyscale, c, repaint); },
        repaint);
    // The two switches are written as 0 or 1 because ParseCommand reads them back with Flag; width
    // and level go out unchanged.
    Distribute(Format("UseLightSetting %d %d %d %d %d", width, level, invert ? 1 : 0,
                   greyscale ? 1 : 0, repaint ? 1 : 0),
        send, linked, kModeAll);
}

// Touches window and level only; ResetLightSetting goes through the tile's ResetLight instead.
void CImagePanel::ResetLightWindowLevel(BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->ResetWindowLevel(c, repaint); }, repaint);
    Distribute(Format("ResetLightWindowLevel %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::UseLightWindowLevel(int width, int level, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile(
        [&](CImageTile* t, int* c) {
            // The width is set with repaint FALSE and only the level call passes the caller's
            // wish, so a tile is not redrawn with the new width and the old level.
            t->SetWindow(width, c, FALSE);
            t->SetLevel(level, c, repaint);
        },
        repaint);
    Distribute(Format("UseLightWindowLevel %d %d %d", width, level, repaint ? 1 : 0), send, linked,
        kModeAll);
}

// This overload stays local: it sends nothing, reaches no linked panel and ignores its third
// argument.
void CImagePanel::UseLightWindowLevel(int width, int level, int)
{
    for (CImageTile* tile : m_tiles)
        tile->UseWindowLevel(width, level, nullptr, TRUE);
}

// Has its own command so that the tiles of receiving panels also call StartWindowShift before the
// first ShiftLightWindowLevel arrives.
void CImagePanel::ShiftLightWindowLevelStart(BOOL send, BOOL linked)
{
    for (CImageTile* tile : m_tiles)
        tile->StartWindowShift();
    Distribute("ShiftLightWindowLevelStart", send, linked, kModeAll);
}

// Sends the two shifts and not the resulting window, so each tile works from its own start values.
void CImagePanel::ShiftLightWindowLevel(int dw, int dl, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->DragWindowLevel(dw, dl, c, repaint); }, repaint);
    Distribute(
        Format("ShiftLightWindowLevel %d %d %d", dw, dl, repaint ? 1 : 0), send, linked, kModeAll);
}

// Changes the width and leaves the level as it is; UseLightLevel does the opposite.
void CImagePanel::UseLightWindow(int width, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->SetWindow(width, c, repaint); }, repaint);
    Distribute(Format("UseLightWindow %d %d", width, repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::UseLightLevel(int level, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile([&](CImageTile* t, int* c) { t->SetLevel(level, c, repaint); }, repaint);
    Distribute(Format("UseLightLevel %d %d", level, repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::UseLightInvert(int invert, BOOL repaint, BOOL send, BOOL linked)
{
    for (CTileView* view : m_tileViews)
        if (CPanelRoi* region = CPanelRoi::Of(view);
            region && region->GetLut() && (region->GetLut()->GetInvert() != 0) != (invert != 0))
            region->ToggleInvert();
    ForEachTile([&](CImageTile* t, int* c) { t->SetInvert(invert ? 1 : 0, c, repaint); }, repaint);
    Distribute(
        Format("UseLightInvert %d %d", invert ? 1 : 0, repaint ? 1 : 0), send, linked, kModeAll);
}

// Each tile turns its own state over, so a mixed panel stays mixed: 1 and 0 become 0 and 1. Use
// UseLightInvert to give them all one state.
void CImagePanel::ChangeLightInvert(BOOL repaint, BOOL send, BOOL linked)
{
    for (CTileView* view : m_tileViews)
        if (CPanelRoi* region = CPanelRoi::Of(view))
            region->ToggleInvert();
    ForEachTile(
        [&](CImageTile* t, int* c) { t->SetInvert(t->m_invert ? 0 : 1, c, repaint); }, repaint);
    Distribute(Format("ChangeLightInvert %d", repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::UseGreyscale(int greyscale, BOOL repaint, BOOL send, BOOL linked)
{
    ForEachTile(
        [&](CImageTile* t, int* c) { t->SetGreyscale(greyscale ? 1 : 0, c, repaint); }, repaint);
    // The value is reduced to 0 or 1 both for the tiles and in the text, so receivers get the same
    // state.
    Distribute(
        Format("UseGreyscale %d %d", greyscale ? 1 : 0, repaint ? 1 : 0), send, linked, kModeAll);
}

void CImagePanel::SetLightSettingName(const std::string& name, BOOL send, BOOL linked)
{
    for (CImageTile* tile : m_tiles)
        tile->SetLightSettingName(name);
    // The name goes last and unencoded, since the parser takes the rest of the line. Joining the
    // strings also avoids the length limit of Format.
    Distribute("SetLightSettingName " + name, send, linked, kModeAll);
}

void CImagePanel::SetRoi(int tileIndex, int left, int top, int right, int bottom, BOOL send)
{
    if (tileIndex < 0 || tileIndex >= int(m_tiles.size()))
        return;
    m_tiles[tileIndex]->SetRoi(left, top, right, bottom);
    // Has no linked parameter: with send, the region goes to the linked panels as well. The
    // rectangle is sent as given, together with the tile index.
    if (send)
        SendCommand(
            Format("SetRoi %d %d %d %d %d", tileIndex, left, top, right, bottom), TRUE, kModeAll);
}

void CImagePanel::ResetRoi(BOOL send)
{
    for (CImageTile* tile : m_tiles)
        tile->ClearRoi(TRUE);
    // Views are invalidated without asking whether a tile had a region, as ClearRoi is given no
    // change flag.
    InvalidateTileViews();
    if (send)
        SendCommand("ResetRoi", TRUE, kModeAll);
}
