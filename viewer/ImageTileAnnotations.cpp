// Annotation work on a tile in two halves: what the user does on one tile goes out as the
// panel's text command, and the panel runs the executing half on every tile of the image, on
// linked panels and on the paired page, so all copies stay equal.
#include "viewer/ImageTile.h"

#include "annotations/FreehandAnnotation.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelModel.h"
#include "platform/QtColor.h"
#include "viewer/ImagePanel.h"
#include "viewer/OverlayText.h"
#include "viewer/ViewerHost.h"

#include <QColorDialog>

#include <algorithm>
#include <array>
#include <vector>

namespace
{

// Handed to OnImageChanged by RepaintAnnotations, and only when a relayout is asked for together
// with a repaint.
constexpr UINT kAnnotationChange = 0x1C;

// The handles of each annotation type in forward stepping order.
std::vector<int> HandleOrder(int type)
{
    switch (type) {
    case kRulerAnnotation:
    case kCalibrationAnnotation:
        return { kGrabStart, kGrabEnd };
    case kAngleAnnotation:
        return { kGrabArm1End, kGrabArm2End, kGrabVertex };
    case kCobbAngleAnnotation:
        return { kGrabCobbCentreA, kGrabCobbEndA1, kGrabCobbEndA2, kGrabCobbCentreB, kGrabCobbEndB1,
            kGrabCobbEndB2 };
    case kHounsfieldAnnotation:
    case kOvalAnnotation: {
        std::vector<int> order;
        // The loop needs the frame handles to have consecutive values from top left to bottom
        // right. A handle added between those two joins the stepping order by itself.
        for (int mode = kGrabFrameTopLeft; mode <= kGrabFrameBottomRight; ++mode)
            order.push_back(mode);
        return order;
    }
    // One entry stands for all points of the region. StepGrabMode moves from point to point
    // through the annotation's own StepHandle.
    case kFreehandAnnotation:
        return { kGrabFreehandVertex };
    case kPointerAnnotation:
        return { kGrabPointerTail };
    case kTextAnnotation:
    case kNumberAnnotation:
    case kSpineLabelAnnotation:
        return { kGrabSpinePoint, kGrabTextPoint };
    // An empty order is valid: stepping then goes round the two labels and the whole annotation
    // only.
    default:
        return {};
    }
}

} // namespace

// ---- Executing half ----

namespace
{

// Shared ending of the executing methods. With repaint FALSE nothing happens at all, so relayout
// has no effect on its own. Changes to the selection or the number of annotations ask for a
// relayout, while changes to colour, flags or a record only redraw.
void RepaintAnnotations(CImageTile& tile, BOOL repaint, BOOL relayout)
{
    if (!repaint)
        return;
    if (relayout)
        tile.OnImageChanged(kAnnotationChange);
    tile.Invalidate();
    if (CImagePanel* panel = tile.GetPanel())
        panel->InvalidateTileViews();
    tile.IsVisible();
}

} // namespace

// Returns null, without a repaint, when the list makes no annotation. The new annotation is not
// selected here; that takes a separate SelectAnnotation.
CAnnotation* CImageTile::DoCreateAnnotation(int type, int x, int y, BOOL repaint)
{
    // Calibration rulers have a pen colour setting of their own; every other type shares the
    // general one.
    const COLORREF colour
        = ViewerSettings().Colour(type == kCalibrationAnnotation ? kCalibPenCol : kAnnotPenCol);
    CAnnotation* made = m_annotations.CreateAnnotation(
        type, x, y, colour, m_imageWidth, m_imageHeight, m_orientation);
    if (made)
        RepaintAnnotations(*this, repaint, FALSE);
    return made;
}

// Deselecting takes this same path: DeselectAnnotations arrives here with index -1 and mode 0.
void CImageTile::DoSelectAnnotation(int index, int mode, BOOL repaint)
{
    // Must be read before the member is overwritten. The overlay text is then renewed only when a
    // different annotation is selected, not when the handle changes on the same one.
    CAnnotation* before = GetSelectedAnnotation();
    m_pSelectedAnnotation = m_annotations.SelectAt(index);
    m_selectedHandle = mode;
    if (m_pSelectedAnnotation != before)
        InvalidateOverlayText(kOverlayAnnotation);
    RepaintAnnotations(*this, repaint, TRUE);
}

void CImageTile::DoDeleteAnnotation(int index, BOOL repaint)
{
    // The selection is cleared before the removal, so the member does not keep pointing at an
    // annotation that has left the list. It is dropped whichever index is being deleted.
    m_pSelectedAnnotation = nullptr;
    m_selectedHandle = 0;
    m_annotations.SelectAt(-1);
    m_annotations.RemoveAt(index);
    InvalidateOverlayText(kOverlayAnnotation);
    RepaintAnnotations(*this, repaint, TRUE);
}

void CImageTile::DoDeleteAnnotations(int which, BOOL repaint)
{
    // Any nonzero value becomes TRUE so that it can be compared with IsCalibration below: a plain
    // 2 would not equal TRUE. Zero stands for the annotations that are not calibration rulers.
    const BOOL calibration = which != 0 ? TRUE : FALSE;
    // A selected annotation of the other kind survives the removal and stays selected. This has to
    // run before RemoveAll, while the selected annotation can still be asked for its kind.
    if (CAnnotation* selected = GetSelectedAnnotation();
        selected && selected->IsCalibration() == calibration) {
        m_pSelectedAnnotation = nullptr;
        m_selectedHandle = 0;
    }
    m_annotations.RemoveAll(calibration);
    RepaintAnnotations(*this, repaint, TRUE);
}

void CImageTile::DoChangeAnnotationColor(int index, COLORREF colour, BOOL repaint)
{
    m_annotations.SetColorAt(index, colour);
    RepaintAnnotations(*this, repaint, FALSE);
}

// This flips the flag rather than setting it, so copies stay equal only if they were equal before
// and each one runs the command once. The same holds for the two toggles below.
void CImageTile::DoToggleShowIndex(int index, BOOL repaint)
{
    m_annotations.ToggleShowIndexAt(index);
    RepaintAnnotations(*this, repaint, FALSE);
}

void CImageTile::DoToggleShowValue(int index, BOOL repaint)
{
    m_annotations.ToggleShowValueAt(index);
    RepaintAnnotations(*this, repaint, FALSE);
}

void CImageTile::DoToggleTickMarks(int index, BOOL repaint)
{
    m_annotations.ToggleTickMarksAt(index);
    RepaintAnnotations(*this, repaint, FALSE);
}

// The record is the text that CommitSelectedAnnotation gets from Format, so one whole annotation
// travels as a single string.
void CImageTile::DoUpdateAnnotation(int index, const std::string& record, BOOL repaint)
{
    m_annotations.ParseRecordAt(index, record);
    RepaintAnnotations(*this, repaint, FALSE);
}

void CImageTile::OnMeasurementsChanged()
{
    // The repaint is skipped when no measurement changed. Nothing is sent out, so this renews this
    // tile's list only.
    if (m_annotations.UpdateMeasurements())
        RepaintAnnotations(*this, TRUE, FALSE);
}

// ---- Initiating half ----

namespace
{

// The selected annotation, or null after telling the user that none is selected.
CAnnotation* SelectedOrTell(const CImageTile& tile)
{
    CAnnotation* selected = tile.GetSelectedAnnotation();
    if (!selected)
        ViewerFrames().NoAnnotationSelected(tile.GetViewParent());
    return selected;
}

// A command of the tile goes out through its panel (which runs it on every copy); a tile
// without a panel runs it alone.
template <class ThroughPanel, class Alone>
void Send(CImageTile& tile, ThroughPanel&& throughPanel, Alone&& alone)
{
    // Exactly one of the two callbacks runs, and it runs before Send returns. That is why callers
    // may capture their locals by reference and read results from them afterwards.
    if (CImagePanel* panel = tile.GetPanel())
        throughPanel(*panel, panel->GetTileIndex(&tile));
    else
        alone();
}

} // namespace

CAnnotation* CImageTile::GetSelectedAnnotation() const
{
    // The pointer is only trusted while the list still holds it.
    return m_pSelectedAnnotation && m_annotations.IndexOf(m_pSelectedAnnotation) >= 0
        ? m_pSelectedAnnotation
        : nullptr;
}

CAnnotation* CImageTile::CreateAnnotation(int type, int x, int y)
{
    CAnnotation* made = nullptr;
    Send(
        *this,
        [&](CImagePanel& panel, int tile) {
            // The result comes back through the captured variable, so the caller gets the
            // annotation or null on either path.
            made = panel.CreateAnnotation(tile, type, x, y, TRUE, TRUE, TRUE);
        },
        [&] { made = DoCreateAnnotation(type, x, y, TRUE); });
    return made;
}

void CImageTile::SelectAnnotation(CAnnotation* annotation, int mode, BOOL send)
{
    // Commands carry the position in the list, not the pointer, since each tile has its own list.
    // This works only while the lists keep the same order. Null becomes -1, which means no
    // selection.
    const int index = annotation ? m_annotations.IndexOf(annotation) : -1;
    if (send)
        Send(
            *this,
            [&](CImagePanel& panel, int tile) {
                panel.SelectAnnotation(tile, index, mode, TRUE, TRUE, TRUE);
            },
            [&] { DoSelectAnnotation(index, mode, TRUE); });
    else
        DoSelectAnnotation(index, mode, TRUE);
}

void CImageTile::DeselectAnnotations(BOOL send)
{
    SelectAnnotation(nullptr, 0, send);
}

void CImageTile::DeleteSelectedAnnotation()
{
    CAnnotation* selected = SelectedOrTell(*this);
    if (!selected)
        return;
    // A spine label goes from every view through the study's label model.
    if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(selected))
        if (CSpineLabelModel* model = LinkedSpineLabelModel(spine)) {
            // The selection is dropped on all copies first, while the annotation still exists; the
            // local pointer then names it for the model. No delete command follows, as the model
            // does the removal.
            DeselectAnnotations(TRUE);
            model->RemoveAnnotation(spine);
            return;
        }
    const int index = m_annotations.IndexOf(selected);
    DeselectAnnotations(TRUE);
    Send(
        *this,
        [&](CImagePanel& panel, int tile) {
            panel.DeleteAnnotation(tile, index, TRUE, TRUE, TRUE);
        },
        [&] { DoDeleteAnnotation(index, TRUE); });
}

// Returns 0 when there is nothing of that kind to delete, otherwise the user's answer. Only IDYES
// means that the delete command went out.
int CImageTile::DeleteAllAnnotations(int which)
{
    const BOOL calibration = which != 0 ? TRUE : FALSE;
    if (!m_annotations.HasAnnotations(calibration))
        return 0;
    const int answer = ViewerFrames().MessageBoxOwned(GetViewParent(), "Are you sure?",
        calibration ? "Delete all calibration rulers" : "Delete all annotations",
        MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return answer;
    // Clears the selection whatever its kind, unlike DoDeleteAnnotations, which drops it only when
    // the kind matches.
    DeselectAnnotations(TRUE);
    Send(
        *this,
        [&](CImagePanel& panel, int tile) {
            panel.DeleteAnnotations(tile, which, TRUE, TRUE, TRUE);
        },
        [&] { DoDeleteAnnotations(which, TRUE); });
    return answer;
}

void CImageTile::ChangeSelectedAnnotationColor()
{
    CAnnotation* selected = SelectedOrTell(*this);
    if (!selected)
        return;
    QWidget* parent = GetViewParent();
    QColorDialog dialog(ToQColor(selected->m_color), parent);
    if (ViewerFrames().DoModalDialog(&dialog, parent) != QDialog::Accepted)
        return;
    // Taken once the dialog has closed, so it is the annotation's place at the moment of sending.
    const int index = m_annotations.IndexOf(selected);
    const COLORREF colour = FromQColor(dialog.currentColor());
    // The selection ends here, so after a colour change the user has to select again. The toggles
    // below keep it.
    DeselectAnnotations(TRUE);
    Send(
        *this,
        [&](CImagePanel& panel, int tile) {
            panel.ChangeAnnotationColor(tile, index, int(colour), TRUE, TRUE, TRUE);
        },
        [&] { DoChangeAnnotationColor(index, colour, TRUE); });
}

void CImageTile::ToggleSelectedShowIndex()
{
    if (CAnnotation* selected = SelectedOrTell(*this)) {
        const int index = m_annotations.IndexOf(selected);
        Send(
            *this,
            [&](CImagePanel& panel, int tile) {
                panel.ToggleShowIndex(tile, index, TRUE, TRUE, TRUE);
            },
            [&] { DoToggleShowIndex(index, TRUE); });
    }
}

void CImageTile::ToggleSelectedShowValue()
{
    if (CAnnotation* selected = SelectedOrTell(*this)) {
        const int index = m_annotations.IndexOf(selected);
        Send(
            *this,
            [&](CImagePanel& panel, int tile) {
                panel.ToggleShowValue(tile, index, TRUE, TRUE, TRUE);
            },
            [&] { DoToggleShowValue(index, TRUE); });
    }
}

void CImageTile::ToggleSelectedTickMarks()
{
    CAnnotation* selected = GetSelectedAnnotation();
    // Tick marks apply to rulers and calibration rulers only. Any other type gets the same message
    // as no selection, which is why SelectedOrTell is not enough here.
    if (!selected || (selected->GetType() != kRulerAnnotation && !selected->IsCalibration())) {
        ViewerFrames().NoAnnotationSelected(GetViewParent());
        return;
    }
    const int index = m_annotations.IndexOf(selected);
    Send(
        *this,
        [&](CImagePanel& panel, int tile) { panel.ToggleTickMarks(tile, index, TRUE, TRUE, TRUE); },
        [&] { DoToggleTickMarks(index, TRUE); });
}

void CImageTile::EditSelectedAnnotation()
{
    CAnnotation* selected = SelectedOrTell(*this);
    if (!selected)
        return;
    if (!selected->HasEditCommand()) {
        ViewerFrames().MessageBoxOwned(
            GetViewParent(), "No editable annotation selected", nullptr, MB_ICONERROR);
        return;
    }
    // A calibration ruler read back from a record has no length until one is entered again:
    // a cancelled question leaves it as it was rather than taking it away.
    const std::string before = selected->Format(FALSE);
    // Edit works directly on this tile's annotation. The other copies learn of it only through the
    // commit or the deletion that follows.
    selected->Edit();
    // Both conditions are needed. A text the user has emptied is empty and changed, so it is
    // deleted. A calibration ruler without a length whose question was cancelled is empty but
    // unchanged, so it goes on to the commit with the same record.
    if (selected->IsEmpty() && selected->Format(FALSE) != before) {
        DeleteSelectedAnnotation();
        return;
    }
    CommitSelectedAnnotation();
}

void CImageTile::CommitSelectedAnnotation()
{
    CAnnotation* selected = SelectedOrTell(*this);
    if (!selected)
        return;
    const int index = m_annotations.IndexOf(selected);
    // Sends the annotation's present state, so a change already made on this tile reaches the
    // other copies.
    const std::string record = selected->Format(FALSE);
    Send(
        *this,
        [&](CImagePanel& panel, int tile) {
            panel.UpdateAnnotation(tile, index, record, TRUE, TRUE, TRUE);
        },
        [&] { DoUpdateAnnotation(index, record, TRUE); });
}

// Moves the grabbed handle one place. A ruler steps forward through start, end, index label, value
// label, whole and back to start; a negative direction runs the same ring in reverse. Without a
// selection, a grabbed handle or a direction nothing changes.
void CImageTile::StepGrabMode(int direction)
{
    CAnnotation* selected = GetSelectedAnnotation();
    if (!selected || m_selectedHandle == kGrabNone || direction == 0)
        return;
    const std::vector<int> order = HandleOrder(selected->GetType());
    auto* freehand = dynamic_cast<CFreehandAnnotation*>(selected);
    const bool forward = direction > 0;
    const int mode = m_selectedHandle;
    // This is the end iterator for the labels, the whole annotation and any handle not listed for
    // the type, so the branches below test for it before moving from it.
    const auto at = std::find(order.begin(), order.end(), mode);
    int next = kGrabWhole;
    if (freehand && mode == kGrabFreehandVertex) {
        // The region's own points come one by one; past the last (or before the first) the
        // stepping leaves them.
        next = freehand->StepHandle(direction) ? (forward ? kGrabIndexLabel : kGrabWhole)
                                               : kGrabFreehandVertex;
    } else if (forward) {
        if (mode == kGrabIndexLabel)
            next = kGrabValueLabel;
        else if (mode == kGrabValueLabel)
            next = kGrabWhole;
        else if (mode == kGrabWhole || at == order.end())
            next = order.empty() ? kGrabIndexLabel : order.front();
        else
            next = at + 1 == order.end() ? kGrabIndexLabel : *(at + 1);
    } else {
        if (mode == kGrabWhole)
            next = kGrabValueLabel;
        else if (mode == kGrabValueLabel)
            next = kGrabIndexLabel;
        else if (mode == kGrabIndexLabel)
            next = order.empty() ? kGrabWhole : order.back();
        else
            next = at == order.begin() || at == order.end() ? kGrabWhole : *(at - 1);
    }
    // Entering the points from outside needs a starting place, which the handle order cannot give.
    if (freehand && next == kGrabFreehandVertex && mode != kGrabFreehandVertex) {
        // A region without points is passed over, to the index label going forward or to the whole
        // annotation going back.
        if (freehand->m_pointCount <= 0) {
            next = forward ? kGrabIndexLabel : kGrabWhole;
        } else {
            // The current point is put just outside the range so that one step enters it. With 5
            // points it starts at -1 going forward and at 5 going back.
            freehand->m_currentVertex = forward ? -1 : freehand->m_pointCount;
            freehand->StepHandle(direction);
        }
    }
    // The new handle is set on this tile directly, without a command, so the other copies keep
    // theirs.
    m_selectedHandle = next;
    selected->BeginDrag(next);
    Invalidate();
    if (m_pPanel)
        m_pPanel->InvalidateTileViews();
}
