// Axis-aligned ellipse regions given by a centre (the anchor) and two half-axes, with eight
// grab handles on the bounding frame: the oval shows its area, the mean-value region the mean
// modality value inside it.
#pragma once

#include "annotations/Annotation.h"

class CEllipseAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    void BeginDrag(int mode) override { BeginShapeDrag(mode); }
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    // Geometry only; the kinds measure afterwards.
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    // The image test alone.
    int EndDrag(CImageTile* tile) override;
    void SaveState() override;
    BOOL RestoreState() override;
    int GetType() const override { return 0; }

    // Horizontal (cx) and vertical (cy) half-axes in image pixels.
    SIZE m_halfAxes {};
    SIZE m_savedHalfAxes {};

protected:
    POINT IndexReference() const override;
    POINT ValueReference() const override;
    // 1 when the ellipse does not touch the image, else 0.
    int ImageTest(CImageTile* tile) const;
    std::string FormatAxes(const char* keyword, BOOL comparisonForm);
    // The half-axes and the text after the header; the position of the text, null when one
    // is missing. Nothing is stored.
    const char* ParseAxes(BOOL extendedForm, const char* text, SIZE& axes, std::string& value);
};

class COvalAnnotation : public CEllipseAnnotation
{
public:
    void UpdateMeasurement() override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kOvalAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
};

class CHounsfieldAnnotation : public CEllipseAnnotation
{
public:
    // The mean from the tile's image; without a tile the value stays.
    void UpdateMeasurement() override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    BOOL IsEmpty() const override { return FALSE; }
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kHounsfieldAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
};
