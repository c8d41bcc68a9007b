// The spine labels of a study: each label is a point in patient space with a name, and the
// model keeps one copy of it on every image view whose plane passes through the label's box.
// The tiles' annotation lists own the copies; the model only points to them, and a copy that
// goes any way leaves its label.
#pragma once

#include "base/Vector3.h"
#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CAnnotation;
class CImagePanel;
class CImageTile;
class CSpineLabelAnnotation;

using COLORREF = DWORD;

// The study's label model when the spine label is one of its copies in an image view.
class CSpineLabelModel* LinkedSpineLabelModel(const CSpineLabelAnnotation* spine);

class CSpineLabel
{
public:
    std::string m_frameOfReference;
    std::string m_text;
    int m_kind = 0;
    double m_sizeH = 0;
    double m_sizeV = 0;
    int m_labelClass = 0;
    CVector3 m_position;
    COLORREF m_color = 0;
    std::vector<CSpineLabelAnnotation*> m_copies; // at most one per tile; not owned
};

class CSpineLabelModel
{
public:
    CSpineLabelModel();
    virtual ~CSpineLabelModel();
    CSpineLabelModel(const CSpineLabelModel&) = delete;
    CSpineLabelModel& operator=(const CSpineLabelModel&) = delete;

    // The label that shows the annotation takes its name, kind, colour and sizes (and the
    // position, when one is given and not (0, 0, 0)); without one a new label starts from it.
    // Then the label is projected into every view.
    void UpdateLabel(const CVector3* position, CSpineLabelAnnotation* annotation);
    CSpineLabel* FindLabel(const CAnnotation* annotation) const;
    BOOL HasLabel(const CSpineLabel* label) const;
    // Projects every label again; 0 when there are none.
    int ReprojectAll();
    // Deletes the annotation and, when a label shows it, every other copy and the label.
    void RemoveAnnotation(CSpineLabelAnnotation* annotation);
    // Deletes only this copy; its label stays.
    void RemoveViewAnnotation(CSpineLabelAnnotation* annotation);
    // Forgets every label; with deleteCopies their copies go from the views first.
    void RemoveAll(int deleteCopies);
    // Moves, makes and deletes copies so that every image view of the label's frame of
    // reference whose plane lies within the label's box shows one; the source copy stays.
    void Project(CSpineLabel* label, CSpineLabelAnnotation* source);
    // The same over the given panels (the image views of the grid pages above).
    void Project(
        CSpineLabel* label, CSpineLabelAnnotation* source, const std::vector<CImagePanel*>& panels);

    // How far a box of sizeH x sizeH x sizeV around a point reaches along a plane's normal.
    static double GetBoxReach(double sizeH, double sizeV, const CVector3& normal);
    // Distance in mm of a position from the tile's image plane; -1 without a plane.
    static double DistanceFromTile(const CImageTile* tile, const CVector3& position);

    int GetCount() const { return int(m_labels.size()); }
    CSpineLabel* GetAt(int index) const
    {
        return index >= 0 && index < GetCount() ? m_labels[size_t(index)] : nullptr;
    }

    // Called by every copy that is destroyed: it leaves whichever label holds it.
    static void ForgetCopy(CSpineLabelAnnotation* annotation);

private:
    void Unlink(CSpineLabelAnnotation* copy);
    static void DeleteFromTile(CSpineLabelAnnotation* copy);
    static void TakeLabelValues(const CSpineLabel& label, CSpineLabelAnnotation* copy);

    std::vector<CSpineLabel*> m_labels; // owned
};
