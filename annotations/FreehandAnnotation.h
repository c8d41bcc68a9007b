// A closed polygon drawn by dragging the mouse; it shows its area, counted pixel by pixel on a
// one-bit mask. Its anchor is a tag point 20 pixels outside the first vertex, by which the
// region is grabbed and moved; single vertices can be dragged, and with Shift their neighbours
// follow.
#pragma once

#include "annotations/Annotation.h"

#include <vector>

class CFreehandAnnotation : public CAnnotation
{
public:
    // Drawing stops adding vertices here; a record may carry more.
    static constexpr int kMaxVertices = 500;

    CFreehandAnnotation();
    void Draw(QPainter* dc, double scale) override;
    void UpdateMeasurement() override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    void SaveState() override;
    BOOL RestoreState() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kFreehandAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
    BOOL StepHandle(int direction) override;

    // Drops vertices within a pixel of their neighbours or on the straight line between them.
    void Simplify();
    // Puts the tag point 20 pixels outside vertex 0, away from the middle of the bounds.
    void PlaceTag();
    void ExtendBounds(int x, int y);
    // Moves vertex k to its saved place plus d; pulled neighbours (Shift) follow by shares of d
    // that shrink with their distance.
    void DragVertex(int k, POINT d, BOOL pullNeighbours);
    // Adds a vertex at an index (the tile view does this for a press on an edge).
    void InsertVertex(int index, POINT point);

    POINT m_lastPoint {};
    int m_currentVertex = -1;
    int m_pointCount = 0;
    std::vector<POINT> m_points;
    RECT m_bounds {};
    int m_savedPointCount = 0;
    std::vector<POINT> m_savedPoints;
    RECT m_savedBounds {};

protected:
    POINT IndexReference() const override;
    POINT ValueReference() const override;

private:
    void AppendVertex(POINT point);
    void MoveVertex(int index, POINT to);
};
