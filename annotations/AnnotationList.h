// The annotations of one tile.
// Least interface until the annotation tools are built: a tile's list is empty (creating one
// fails and every index is out of range, records pass through unchanged), but it already learns
// how its tile maps the image to the view, which drawing and hit testing will need, and takes
// the image commands by annotation index.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CAnnotation;
class CDibSurface;
using COLORREF = DWORD;

// Annotation type of spine labels: commands about them are not sent on.
constexpr int kSpineLabelAnnotation = 11;

class CAnnotationList
{
public:
    // Orientation, view pixels per image pixel on each axis, and the image's offset in the view.
    void SetViewMapping(int orientation, double scaleX, double scaleY, int offsetX, int offsetY)
    {
        m_orientation = orientation;
        m_scaleX = scaleX;
        m_scaleY = scaleY;
        m_offsetX = offsetX;
        m_offsetY = offsetY;
    }
    // Draws the annotations, or the calibration rulers; an empty list draws nothing.
    void Draw(CDibSurface*, BOOL /*rulers*/) const { }
    // Drops the spine labels placed from another view; returns how many went (none yet).
    int RemoveLinkedSpineLabels() { return 0; }

    // Binds the list to an image size.
    void AttachTile(void* owner, int width, int height, int flags);
    // The records rewritten in their extended form.
    std::string ConvertRecords(const std::string& text) const;
    int GetCount() const { return 0; }
    // Null out of range.
    CAnnotation* GetAt(int index) const;
    // The type code of the annotation at index, -1 out of range.
    int GetTypeAt(int index) const;

    // The operations of the image commands, by annotation index (values after it).
    CAnnotation* CreateAnnotation(int type, int x, int y);
    void SelectAnnotation(int index, int editState);
    void SetAnnotationColor(int index, COLORREF colour);
    void ToggleAnnotationIndex(int index);
    void ToggleAnnotationValue(int index);
    void ToggleTickMarks(int index);
    void UpdateAnnotation(int index, const std::string& record);
    void DeleteAnnotation(int index);
    void DeleteAnnotations(int scope);

    int m_orientation = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    // Patient orientation values: a number and two texts of at most 3 characters.
    int m_patientOrientation = 0;
    std::string m_patientRow;
    std::string m_patientColumn;

private:
    void* m_pOwner = nullptr;
    int m_width = 0;
    int m_height = 0;
};
