/*
 * Places, measures, hit-tests, edits and stores a caption whose top-left corner is an anchor in
 * image coordinates. Draw measures the caption and keeps the box size; the bounds and the hit test
 * reuse that size at the anchor's place in the view, so they fit the caption as last drawn, not
 * one changed since. A drag shifts the anchor, and its end asks for a caption when there is none
 * yet. Format and Parse carry the orientation and the caption behind the common header.
 */
#include "annotations/TextAnnotation.h"

#include "annotations/AnnotationTextDialog.h"
#include "annotations/AnnotationValues.h"
#include "annotations/DrawingRoutines.h"
#include "base/Geometry.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstdio>

void CTextAnnotation::UpdateMeasurement()
{
    m_value = 0;
    m_text.clear();
}

void CTextAnnotation::GetTextRect(RECT& rect)
{
    const POINT at = ImageToDisplay(m_anchor);
    rect = RECT { at.x, at.y, at.x + m_textBoxSize.cx, at.y + m_textBoxSize.cy };
}

RECT CTextAnnotation::TextRectInView(CImageTile* tile) const
{
    const POINT at = ToView(m_anchor, tile);
    return RECT { at.x, at.y, at.x + m_textBoxSize.cx, at.y + m_textBoxSize.cy };
}

// A null dc paints no caption but still measures it, which refreshes the box size that the other
// methods use.
void CTextAnnotation::Draw(QPainter* dc, double scale)
{
    const QFont font = MakeLabelFont(700, scale);
    const QString caption = AnsiToQString(m_caption);
    const QRect measured = LabelTextBounds(font, caption);
    m_textBoxSize = SIZE { measured.width(), measured.height() };
    RECT r {};
    GetTextRect(r);
    COLORREF colour = GetDrawColor();
    if (dc) {
        const COLORREF c = m_active && m_mode == kGrabWhole ? ActiveColor(colour) : colour;
        // Left and top aligned: the centre of the measured box.
        const int cx = r.left + m_textBoxSize.cx / 2;
        const int cy = r.top + m_textBoxSize.cy / 2;
        dc->save();
        dc->setFont(font);
        DrawShadowedText(dc, cx, cy, caption, c);
    }
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    if (dc)
        dc->restore();
}

void CTextAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const RECT r = TextRectInView(tile);
    rect = RECT { r.left - 1, r.top - 1, r.right + 1, r.bottom + 1 };
    AddLabelBounds(rect, tile, FALSE);
}

int CTextAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    // During creation the point is not tested: the whole annotation is grabbed wherever the mouse
    // is.
    if (creating) {
        m_creating = TRUE;
        mode = kGrabWhole;
    } else {
        mode = HitLabels(x, y, tile, FALSE);
        const RECT r = TextRectInView(tile);
        // The labels go first, the box only when none of them was hit. Its right and bottom edges
        // are outside: a box 40 wide at 100 takes x from 100 to 139, and one not yet drawn, 0 by
        // 0, takes nothing.
        if (mode == kGrabNone && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CTextAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    DragParts(x, y, tile, mode, rect, [&](POINT d) {
        // The tile's grab-mode stepping passes modes that move nothing here.
        if (mode != kGrabWhole)
            return false;
        // Starts from the saved anchor, not the current one, so that repeated moves do not add up.
        m_anchor = OffsetPoint(m_savedAnchor, d);
        return true;
    });
}

int CTextAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    // A newly placed text has no caption, so the editor opens here, after the mouse action has
    // ended. If the caption is still empty afterwards, the annotation is given up.
    if (m_caption.empty())
        Edit();
    if (m_caption.empty())
        return kRemoveAnnotation;
    if (tile)
        tile->Invalidate();
    // Only the anchor decides; the text itself may reach beyond the image.
    return PtInRect(GetImageRect(tile), m_anchor) ? kKeepAnnotation : kOutOfImage;
}

void CTextAnnotation::Edit()
{
    EditAnnotationText(m_pTile, m_caption);
}

std::string CTextAnnotation::Format(BOOL comparisonForm)
{
    // Room for the longest int: "-2147483648 " takes 12 characters and the closing null.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d ", m_orientation);
    return FormatHeader("text_x ", comparisonForm) + buffer + UrlEncode(m_caption) + "\n";
}

BOOL CTextAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    int orientation = 0;
    // Read into a local first, so a record without the number leaves orientation and caption as
    // they were.
    const char* p = ReadRecordNumbers(ParseHeader(extendedForm, text), &orientation, 1);
    if (!p)
        return FALSE;
    m_orientation = orientation;
    m_caption = UrlDecode(ReadToken(p));
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

void CNumberAnnotation::SetNumber(int number)
{
    if (m_pTile)
        m_pTile->SetFigureNumber(number);
    m_caption = std::to_string(number);
    m_showIndex = FALSE;
}
