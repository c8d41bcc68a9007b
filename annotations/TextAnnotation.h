// A line of bold text placed on the image, its anchor the text's top-left corner; and the
// numbered label, a text whose caption is the study's next figure number.
#pragma once

#include "annotations/Annotation.h"

class CTextAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    // No measurement: value and text stay empty.
    void UpdateMeasurement() override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    void BeginDrag(int mode) override { BeginShapeDrag(mode); }
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    BOOL IsEmpty() const override { return m_caption.empty(); }
    BOOL HasEditCommand() const override { return TRUE; }
    const char* GetEditCommandText() const override { return "&Edit text ..."; }
    void Edit() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kTextAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
    // The caption's rectangle at the anchor's display point, as last drawn.
    virtual void GetTextRect(RECT& rect);

    std::string m_caption;
    SIZE m_textBoxSize {};

private:
    RECT TextRectInView(CImageTile* tile) const;
};

class CNumberAnnotation : public CTextAnnotation
{
public:
    // Gives the number to the tile, shows it as the caption and hides the index box.
    void SetNumber(int number);
};
