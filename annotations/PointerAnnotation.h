// A filled arrow whose tip (the anchor) marks a spot, with an optional caption beyond its tail.
// It has one of eight directions (where the tail lies seen from the tip, in image terms) and
// one of eight sizes, taken from two tables of outlines.
#pragma once

#include "annotations/Annotation.h"

class CPointerAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    void BeginDrag(int mode) override { BeginShapeDrag(mode); }
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    BOOL IsEmpty() const override { return FALSE; }
    BOOL HasEditCommand() const override { return TRUE; }
    const char* GetEditCommandText() const override { return "&Edit text ..."; }
    void Edit() override;
    void SaveState() override;
    BOOL RestoreState() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kPointerAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
    void GetValueLabelRect(RECT& rect, CImageTile* tile) override;
    // In tail mode the keys turn and size the arrow.
    void MoveByScreenDelta(int dx, int dy, CImageTile* tile, RECT& rect) override;

    // A table point for a direction as an image offset from the tip: enlarged while the image
    // is shown smaller than its pixels, then turned.
    POINT OrientShape(POINT point, int direction) const;
    // An image offset as a display offset, by the list's orientation and mean scale.
    POINT ShapeToDisplay(POINT offset) const;
    // The outline point i (0..10) of a direction and size; point 5 is the tail end.
    static POINT OutlinePoint(int direction, int size, int i);
    // The size for a squared tail length.
    static int SizeForSquaredLength(long long length2);

    int m_direction = 5;
    int m_size = 0;
    int m_savedDirection = 5;
    int m_savedSize = 0;

protected:
    POINT IndexReference() const override;
    POINT ValueReference() const override;

private:
    POINT TailOffset() const;
};
