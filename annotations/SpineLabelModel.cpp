/*
 * Keeps a study's spine labels as records with a patient position, and keeps the annotations that
 * show them on the tiles in step. UpdateLabel takes the values of a placed or changed annotation
 * into its record, and Project then moves, deletes or creates the copies on the other tiles by
 * their distance from the label. The model owns the records but not the copies, so a copy is taken
 * out of its record and marked unlinked before its tile deletes it. A shared list of live models
 * lets a destroyed annotation be dropped from whichever record holds it.
 */
#include "annotations/SpineLabelModel.h"

#include "annotations/AnnotationList.h"
#include "annotations/SpineLabelAnnotation.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/ImagePlane.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{

constexpr int kTransversePlane = 2;
constexpr double kNoComponent = 1e-9;
// The grab mode of a whole annotation.
constexpr int kGrabWhole = 1;

// The live models, so that a copy can leave its label wherever it is destroyed.
std::vector<CSpineLabelModel*>& LiveModels()
{
    static std::vector<CSpineLabelModel*> models;
    return models;
}

// Where a label falls in one tile of an image view.
struct Target {
    CImageTile* tile = nullptr;
    POINT point {};
    double distance = 0;
    double reach = 0;
    bool nearestOfPanel = false;
};

bool IsTransverse(CImageTile* tile)
{
    return tile->GetAnnotationList().GetPlaneKind() == kTransversePlane;
}

// Within the box's reach; a transverse image shows a label only on its panel's nearest slice.
bool Qualifies(const Target& t)
{
    // The comparison is strict, so a box with a reach of 0 qualifies on no image, not even one
    // that passes right through its point.
    return t.distance < t.reach && (t.nearestOfPanel || !IsTransverse(t.tile));
}

void RepaintTile(CImageTile* tile)
{
    tile->Invalidate();
    if (CImagePanel* panel = tile->GetPanel())
        panel->InvalidateTileViews();
}

// The tile takes a copy as an annotation just placed: selected, measured, then left with
// nothing selected.
void ShowOnTile(CImageTile* tile, CSpineLabelAnnotation* copy)
{
    tile->SelectAnnotation(copy, kGrabWhole, FALSE);
    copy->UpdateMeasurement();
    tile->DeselectAnnotations(FALSE);
    RepaintTile(tile);
}

} // namespace

// Null unless the annotation is linked, sits on an image-view tile whose image has a study, and
// has a record in that study's model.
CSpineLabelModel* LinkedSpineLabelModel(const CSpineLabelAnnotation* spine)
{
    CImageTile* tile = spine && !spine->m_unlinked ? spine->m_pTile : nullptr;
    if (!tile || tile->GetPanelKind() != kPanelImageView)
        return nullptr;
    CDcvImage* image = tile->GetImage();
    CDcvStudy* study = image ? image->GetStudy() : nullptr;
    CSpineLabelModel* model = study ? study->GetSpineLabelModel() : nullptr;
    return model && model->FindLabel(spine) ? model : nullptr;
}

CSpineLabelModel::CSpineLabelModel()
{
    LiveModels().push_back(this);
}

CSpineLabelModel::~CSpineLabelModel()
{
    auto& models = LiveModels();
    models.erase(std::remove(models.begin(), models.end(), this), models.end());
    // The copies outlive the model: they stay on their tiles, marked so that LinkedSpineLabelModel
    // no longer looks for a record.
    for (CSpineLabel* label : m_labels) {
        for (CSpineLabelAnnotation* copy : label->m_copies)
            copy->m_unlinked = 1;
        delete label;
    }
}

// Goes through the live models, so the caller need not know which one holds the annotation. The
// pointer is compared and not followed.
void CSpineLabelModel::ForgetCopy(CSpineLabelAnnotation* annotation)
{
    for (CSpineLabelModel* model : LiveModels())
        for (CSpineLabel* label : model->m_labels) {
            auto& copies = label->m_copies;
            copies.erase(std::remove(copies.begin(), copies.end(), annotation), copies.end());
        }
}

CSpineLabel* CSpineLabelModel::FindLabel(const CAnnotation* annotation) const
{
    for (CSpineLabel* label : m_labels)
        if (std::find(label->m_copies.begin(), label->m_copies.end(), annotation)
            != label->m_copies.end())
            return label;
    return nullptr;
}

BOOL CSpineLabelModel::HasLabel(const CSpineLabel* label) const
{
    return std::find(m_labels.begin(), m_labels.end(), label) != m_labels.end() ? TRUE : FALSE;
}

void CSpineLabelModel::TakeLabelValues(const CSpineLabel& label, CSpineLabelAnnotation* copy)
{
    copy->m_kind = label.m_kind;
    copy->m_labelClass = label.m_labelClass;
    copy->SetText(label.m_text);
    copy->m_color = label.m_color;
    copy->SetSizes(label.m_sizeH, label.m_sizeV);
}

void CSpineLabelModel::UpdateLabel(const CVector3* position, CSpineLabelAnnotation* annotation)
{
    if (!annotation)
        return;
    CSpineLabel* label = FindLabel(annotation);
    const bool made = label == nullptr;
    if (made) {
        label = new CSpineLabel;
        CImageTile* tile = annotation->m_pTile;
        // Set once, when the record is made. Without an image it stays empty, and Project then
        // finds no tiles for the label.
        if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
            label->m_frameOfReference = image->GetFrameOfReference();
        label->m_copies.push_back(annotation);
    }
    // A zero position counts as unknown: the record keeps the place it had, while the other values
    // are still taken over.
    if (position && !position->IsZero())
        label->m_position = *position;
    label->m_kind = annotation->m_kind;
    label->m_labelClass = annotation->m_labelClass;
    label->m_text = annotation->m_caption;
    label->m_color = annotation->m_color;
    label->m_sizeH = annotation->m_sizeH;
    label->m_sizeV = annotation->m_sizeV;
    if (made)
        m_labels.push_back(label);
    // Passed as the source, the annotation stays where it was put, and only the other copies are
    // changed.
    Project(label, annotation);
}

int CSpineLabelModel::ReprojectAll()
{
    if (m_labels.empty())
        return 0;
    for (CSpineLabel* label : std::vector<CSpineLabel*>(m_labels))
        Project(label, nullptr);
    return GetCount();
}

void CSpineLabelModel::Unlink(CSpineLabelAnnotation* copy)
{
    copy->m_unlinked = 1;
    for (CSpineLabel* label : m_labels) {
        auto& copies = label->m_copies;
        copies.erase(std::remove(copies.begin(), copies.end(), copy), copies.end());
    }
}

// Deletes through the tile when the annotation is in its list, and otherwise takes it out of the
// list it names. The callers here don't touch it afterwards.
void CSpineLabelModel::DeleteFromTile(CSpineLabelAnnotation* copy)
{
    if (CImageTile* tile = copy->m_pTile) {
        const int index = tile->GetAnnotationList().IndexOf(copy);
        if (index >= 0) {
            tile->DoDeleteAnnotation(index, TRUE);
            return;
        }
    }
    if (CAnnotationList* list = copy->m_pList)
        list->Remove(copy);
}

void CSpineLabelModel::RemoveAnnotation(CSpineLabelAnnotation* annotation)
{
    if (!annotation)
        return;
    CSpineLabel* label = FindLabel(annotation);
    if (!label) {
        DeleteFromTile(annotation);
        return;
    }
    // The record goes and its copies move to a local vector before the first deletion, so a call
    // to ForgetCopy or LinkedSpineLabelModel during one finds no trace of the label and leaves the
    // vector being walked alone.
    m_labels.erase(std::find(m_labels.begin(), m_labels.end(), label));
    std::vector<CSpineLabelAnnotation*> copies;
    copies.swap(label->m_copies);
    delete label;
    for (CSpineLabelAnnotation* copy : copies) {
        copy->m_unlinked = 1;
        DeleteFromTile(copy);
    }
}

// Removes one view's copy; the record and its other copies stay, so a later projection can put one
// back on the tile.
void CSpineLabelModel::RemoveViewAnnotation(CSpineLabelAnnotation* annotation)
{
    if (!annotation)
        return;
    Unlink(annotation);
    DeleteFromTile(annotation);
}

void CSpineLabelModel::RemoveAll(int deleteCopies)
{
    std::vector<CSpineLabel*> labels;
    // With deleteCopies 0 the records go but the annotations stay on their tiles, unlinked.
    labels.swap(m_labels);
    for (CSpineLabel* label : labels) {
        std::vector<CSpineLabelAnnotation*> copies;
        copies.swap(label->m_copies);
        delete label;
        for (CSpineLabelAnnotation* copy : copies) {
            copy->m_unlinked = 1;
            if (deleteCopies)
                DeleteFromTile(copy);
        }
    }
}

// Distance from the box's centre to its surface along the normal: each axis allows half its size
// divided by the normal's part on it, and the smallest wins. For sizes 30 and 20 and a normal of
// (0.6, 0, 0.8), x allows 15 / 0.6 = 25 and z allows 10 / 0.8 = 12.5, so the reach is 12.5. A
// normal with no usable part gives 0.
double CSpineLabelModel::GetBoxReach(double sizeH, double sizeV, const CVector3& normal)
{
    CVector3 n = normal;
    n.Normalize();
    double reach = std::numeric_limits<double>::infinity();
    const double half[3] = { sizeH / 2, sizeH / 2, sizeV / 2 };
    const double parts[3] = { std::fabs(n.x), std::fabs(n.y), std::fabs(n.z) };
    for (int i = 0; i < 3; ++i)
        if (parts[i] > kNoComponent)
            reach = std::min(reach, half[i] / parts[i]);
    return std::isinf(reach) ? 0 : reach;
}

// Returns -1 for a tile with no image or no valid plane; a real distance is never negative. A
// plane through z 100 with normal (0, 0, 1) lies 5 from a position at z 105.
double CSpineLabelModel::DistanceFromTile(const CImageTile* tile, const CVector3& position)
{
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (!image)
        return -1;
    CImagePlane plane;
    plane.SetFromImage(image);
    if (plane.IsInvalid())
        return -1;
    return std::fabs(position.Subtract(plane.m_position).Dot(plane.m_normal));
}

void CSpineLabelModel::Project(CSpineLabel* label, CSpineLabelAnnotation* source)
{
    Project(label, source, ViewerObjects().GetGridImagePanels());
}

void CSpineLabelModel::Project(
    CSpineLabel* label, CSpineLabelAnnotation* source, const std::vector<CImagePanel*>& panels)
{
    if (!label)
        return;
    // 1. Where the label falls in every image view of its frame of reference.
    std::vector<Target> table;
    if (!label->m_frameOfReference.empty()) {
        for (CImagePanel* panel : panels) {
            if (panel->GetKind() != kPanelImageView)
                continue;
            // Marks where this panel's entries begin, as an index because push_back may move the
            // table. Only one of them is flagged as nearest; of two equally near, the first.
            const size_t first = table.size();
            for (CImageTile* tile : panel->GetTiles()) {
                CDcvImage* image = tile->GetImage();
                if (!image || image->GetFrameOfReference() != label->m_frameOfReference)
                    continue;
                Target t;
                t.tile = tile;
                int x = 0, y = 0;
                t.distance = DistanceFromTile(tile, label->m_position);
                if (t.distance < 0 || !tile->PatientToImage(label->m_position, x, y))
                    continue;
                t.point = POINT { x, y };
                CImagePlane plane;
                plane.SetFromImage(image);
                t.reach = GetBoxReach(label->m_sizeH, label->m_sizeV, plane.m_normal);
                table.push_back(t);
            }
            auto nearest = std::min_element(table.begin() + first, table.end(),
                [](const Target& a, const Target& b) { return a.distance < b.distance; });
            if (nearest != table.end())
                nearest->nearestOfPanel = true;
        }
    }
    // Hands out a tile's entry once and removes it, so that step 3 makes no further copy there. A
    // second copy on the same tile gets nothing and is deleted.
    auto take = [&](CImageTile* tile) -> std::optional<Target> {
        auto it = std::find_if(
            table.begin(), table.end(), [&](const Target& t) { return t.tile == tile; });
        if (it == table.end())
            return std::nullopt;
        Target t = *it;
        table.erase(it);
        return t;
    };

    // 2. The copies there are: the source stays, a copy within reach moves, the rest go.
    for (CSpineLabelAnnotation* copy : std::vector<CSpineLabelAnnotation*>(label->m_copies)) {
        if (copy == source) {
            take(copy->m_pTile);
            continue;
        }
        const std::optional<Target> t = take(copy->m_pTile);
        if (t && Qualifies(*t)) {
            copy->SaveState();
            copy->m_anchor = t->point;
            TakeLabelValues(*label, copy);
            // Comes after the anchor and the label's values are set, because the text point is
            // worked out from the spine point and the box sizes.
            copy->PlaceTextPoint();
            ShowOnTile(t->tile, copy);
        } else {
            Unlink(copy);
            DeleteFromTile(copy);
        }
    }

    // 3. New copies on the tiles left within reach.
    for (const Target& t : table) {
        if (!Qualifies(t))
            continue;
        if (IsTransverse(t.tile)) {
            // One label of each kind on a transverse slice: the nearest to its plane.
            CSpineLabelAnnotation* other = nullptr;
            double otherDistance = -1;
            CAnnotationList& list = t.tile->GetAnnotationList();
            for (int i = 0; i < list.GetCount(); ++i) {
                auto* spine = dynamic_cast<CSpineLabelAnnotation*>(list.GetAt(i));
                CSpineLabel* owner = spine ? FindLabel(spine) : nullptr;
                if (!owner || owner == label || spine->m_kind != label->m_kind
                    || owner->m_frameOfReference != label->m_frameOfReference)
                    continue;
                const double d = DistanceFromTile(t.tile, owner->m_position);
                if (d >= 0 && (!other || d < otherDistance)) {
                    other = spine;
                    otherDistance = d;
                }
            }
            // The nearer label keeps the slice, and a tie goes to the new one. With the other at
            // 1.5, a label at 2.0 is skipped; one at 1.0 takes its place, and the other loses its
            // copy on this tile but keeps its record.
            if (other && otherDistance < t.distance)
                continue;
            if (other)
                RemoveViewAnnotation(other);
        }
        auto* copy = dynamic_cast<CSpineLabelAnnotation*>(
            t.tile->DoCreateAnnotation(kSpineLabelAnnotation, t.point.x, t.point.y, FALSE));
        if (!copy)
            continue;
        // The name comes from the record, so the first drag of this copy must not take the tool's
        // next one.
        copy->m_firstPlacement = 0;
        TakeLabelValues(*label, copy);
        copy->PlaceTextPoint();
        // Recorded before the tile selects it: until then LinkedSpineLabelModel returns null for
        // this copy.
        label->m_copies.push_back(copy);
        ShowOnTile(t.tile, copy);
    }
}
