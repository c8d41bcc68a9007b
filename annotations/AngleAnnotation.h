// Angle annotations: two arms from a common vertex, and the angle between two separate
// lines (drawn along two vertebral end plates) folded into 0 to 90 degrees.
#pragma once

#include "annotations/Annotation.h"

class CAngleAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    POINT GetValueLabelPos() const override;
    void SetValueLabelPos(int x, int y) override;
    void UpdateMeasurement() override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    void SaveState() override;
    BOOL RestoreState() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kAngleAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;

    POINT m_arm1End {};
    POINT m_arm2End {};
    POINT m_savedArm1End {};
    POINT m_savedArm2End {};

protected:
    POINT SavedDragOrigin(int mode) const override;
};

class CCobbAngleAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    void UpdateMeasurement() override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    void SaveState() override;
    BOOL RestoreState() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kCobbAngleAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;

    // Each line is symmetric about its centre: setting one end places the other.
    void SetLineAEnd(int x, int y);
    void SetLineBEnd(int x, int y);

    POINT m_lineBCentre {};
    POINT m_lineAEnd1 {};
    POINT m_lineAEnd2 {};
    POINT m_lineBEnd1 {};
    POINT m_lineBEnd2 {};
    POINT m_savedLineBCentre {};
    POINT m_savedLineAEnd1 {};
    POINT m_savedLineAEnd2 {};
    POINT m_savedLineBEnd1 {};
    POINT m_savedLineBEnd2 {};

protected:
    // As the ruler's, with the centre of line B as the end point.
    POINT ValueReference() const override;
    POINT SavedDragOrigin(int mode) const override;
};
