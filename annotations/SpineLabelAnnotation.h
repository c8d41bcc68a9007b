// A spine label: a vertebra or disk name at a point on the spine, its text beside it. In an
// image view each label is a point in patient space, and the study's spine-label model shows a
// copy of it on every view whose plane passes through its box.
#pragma once

#include "annotations/TextAnnotation.h"

class CSpineLabelAnnotation : public CTextAnnotation
{
public:
    ~CSpineLabelAnnotation() override;

    void Draw(QPainter* dc, double scale) override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    // Each part starts from its own saved place, where a text keeps the origin it has.
    void BeginDrag(int mode) override { CAnnotation::BeginDrag(mode); }
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    void SaveState() override;
    BOOL RestoreState() override;
    int EndDrag(CImageTile* tile) override;
    void Edit() override;
    std::string Format(BOOL comparisonForm) override;
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
    int GetType() const override { return kSpineLabelAnnotation; }
    BOOL IsCalibration() const override { return FALSE; }
    // The text box: beside the text point, left of it for a disk, right of it for a vertebra.
    void GetTextRect(RECT& rect) override;

    // The spine point's patient position and this copy go to the study's label model.
    void UpdateModelPosition();
    // The text point from the spine point, against the offset of the box's half sizes.
    void PlaceTextPoint();
    // Display offset of a disk label's box corner from its spine point; (0, 0) for a vertebra,
    // outside an image view, without a patient position, or on a transverse image.
    POINT ComputeTextOffset() const;
    void SetText(const std::string& text) { m_caption = text; }
    void SetSizes(double horizontal, double vertical)
    {
        m_sizeH = horizontal;
        m_sizeV = vertical;
    }
    // Whether its tile lies in an image view (only there labels join the model).
    BOOL IsInImageView() const;

    int m_kind = 0; // 0 vertebra, 1 disk interspace
    int m_labelClass = 0; // 0..10
    int m_firstPlacement = 1; // the first end of a drag takes the next name from the tool
    int m_unlinked = 0; // not part of the study's label model
    POINT m_textPoint {};
    POINT m_savedTextPoint {};
    double m_sizeH = 0;
    double m_sizeV = 0;

protected:
    POINT SavedDragOrigin(int mode) const override;

private:
    RECT BoxAt(POINT textPoint) const;
    // Where the line from the spine point meets the box (the spine point inside the box).
    static POINT LineEnd(POINT spine, const RECT& box);
    BOOL ShowsLine() const;
};
