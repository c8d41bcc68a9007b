// Small colour, size, font and letter routines shared by the annotations, the tiles and the
// report cards. Colours are 0x00BBGGRR; a colour's brightness is r + 2g + b (0..1020).
#pragma once

#include "platform/QtColor.h"
#include "platform/WinTypes.h"

#include <QFont>
#include <QRect>
#include <string>

class QPainter;

// Brightened when dark (each channel c + 127 - c/2), halved when bright.
DWORD ContrastColor(DWORD colour);
// White under a brightness of 384, else black: the shadow of labels and letters.
DWORD TextColorForBackground(DWORD colour);
// Black under a brightness of 384, else white: what is being adjusted.
DWORD ActiveColor(DWORD colour);
// A length in display pixels at a display scale; never 0 for a non-zero length.
int ScaleLength(int length, double scale);
// Moves a point at least margin inside width x height (to the middle when it cannot).
POINT ClampPointToTile(POINT point, int width, int height, int margin);
// The label font: the overlay font size times the scale, small face up to 7 points.
QFont MakeLabelFont(int weight, double scale);
// The box QFontMetrics::boundingRect gives the text, measured once per text and font.
QRect LabelTextBounds(const QFont& font, const QString& text);
// The size in tenths of a point that MakeLabelFont uses.
int LabelFontTenths(double scale);

// While one lives, the label fonts of this thread use the overlay font size read when the first
// one was made: a draw pass reads the setting once, not once per label.
class CLabelFontPass
{
public:
    CLabelFontPass();
    ~CLabelFontPass();
    CLabelFontPass(const CLabelFontPass&) = delete;
    CLabelFontPass& operator=(const CLabelFontPass&) = delete;

private:
    bool m_outermost;
};
// A solid frame (when asked) and dashes that stay put in the painter's coordinates.
void DrawDashedFrame(QPainter* dc, int left, int top, int right, int bottom, int gap, int dash,
    DWORD solidColour, DWORD dashColour, BOOL drawSolid);
// Up to three patient-direction letters of a direction, strongest first; "?" when none.
std::string DirectionToLetters(const double cosines[3]);
// Swaps A/P, F/H and L/R.
void MirrorLetters(std::string& text);
// Text centred on a point, upright even on a painter that flips rows.
void DrawCentredText(QPainter* dc, int x, int y, const QString& text);
// The same in the colour over a shadow one pixel down and right in the contrasting text colour.
void DrawShadowedText(QPainter* dc, int x, int y, const QString& text, DWORD colour);
