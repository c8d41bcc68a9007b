// Distance and calibration rulers: their value, tick marks, dragging and end of a drag.
#include "annotations/RulerAnnotation.h"
#include "annotations/AnnotationList.h"
#include "platform/DialogService.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Creates the ruler in the list with its first point at `from`, then moves the second point. The
// end point is written straight into the field, so UpdateMeasurement has to follow, or m_text
// would not match the new length. The cast is unchecked: `type` must name a ruler type, and the
// calibration tests cast the result further down. The creation orientation is fixed at 0, whatever
// the list is set to.
CRulerAnnotation* MakeRuler(CAnnotationList& list, int type, POINT from, POINT to)
{
    auto* ruler = static_cast<CRulerAnnotation*>(
        list.CreateAnnotation(type, from.x, from.y, 0xFF, 200, 200, 0));
    ruler->m_endPoint = to;
    ruler->UpdateMeasurement();
    return ruler;
}

} // namespace

TEST(RulerAnnotation, MeasuresInMillimetresOrPixels)
{
    CAnnotationList list;
    // The line runs 100 pixels along x, so the expected text is 100 * 0.8 = 80.0 mm.
    list.m_pixelSpacingX = 0.8;
    list.m_pixelSpacingY = 0.8;
    EXPECT_EQ(MakeRuler(list, kRulerAnnotation, { 10, 20 }, { 110, 20 })->m_text, "80.0 mm");
    // The y spacing plays no part in the length of a horizontal line, yet a zero there is enough
    // to turn the measurement to pixels: both spacings must be known for millimetres.
    list.m_pixelSpacingY = 0;
    EXPECT_EQ(MakeRuler(list, kRulerAnnotation, { 10, 20 }, { 110, 20 })->m_text, "100.0 pix");
}

TEST(RulerAnnotation, TicksKeepAtLeastFourPixelsApart)
{
    // `spacing` and the ticks' `at` are in the unit of `value`, `pixels` is the ruler's drawn
    // length. The spacing steps through 1, 2, 5 and 10. For 35 over 60 pixels, 2 would give 2 / 35
    // * 60 = 3.4 pixels, below four, so 5 is taken with 8.6. For 35 over 23 pixels even 5 gives
    // 3.3, so 10 is taken.
    struct Case {
        double value;
        double pixels;
        double spacing;
        int longEvery;
    };
    // 35 mm over 200 pixels: 1 mm apart, long at 0, 10, 20 and 30 mm.
    for (const Case& c : { Case { 35, 200, 1, 10 }, Case { 35, 60, 5, 2 }, Case { 35, 30, 5, 2 },
             Case { 35, 23, 10, 10 }, Case { 3.5, 200, 0.1, 10 }, Case { 35, 100, 2, 5 } }) {
        const auto ticks = CRulerAnnotation::TickPositions(c.value, c.pixels, 1.0);
        // Stops the test here on an empty result, because back() below needs at least one tick.
        ASSERT_FALSE(ticks.empty());
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i].at, i * c.spacing, 1e-9) << c.value << " " << c.pixels;
            EXPECT_EQ(ticks[i].isLong, i % c.longEvery == 0) << c.value << " at " << i;
            EXPECT_GE(c.spacing / c.value * c.pixels, 4.0);
        }
        // The ticks must run on until another one would reach or pass the end: with spacing 2 on
        // 35 the last is at 34, and 34 + 2 covers 35. The small allowance absorbs rounding in
        // steps such as 0.1.
        EXPECT_GE(ticks.back().at + c.spacing, c.value - 1e-9);
    }
    EXPECT_TRUE(CRulerAnnotation::TickPositions(0, 200, 1.0).empty());
}

// Drags each part out and back to the press point and compares the written record. A turned
// display with scale 1.7 and an offset makes the conversion to image pixels round, so errors added
// up from step to step would show as a changed record.
TEST(RulerAnnotation, DragAwayAndBackRestoresTheGeometry)
{
    CAnnotationList list;
    list.m_imageWidth = list.m_imageHeight = 200;
    list.SetOrientation(3, 1.7, 1.7, 4, 9);
    CRulerAnnotation* ruler = MakeRuler(list, kRulerAnnotation, { 30, 40 }, { 90, 70 });
    // The record stands for the whole geometry, labels included, so one string comparison covers
    // every grab mode.
    const std::string before = ruler->Format(FALSE);
    for (int mode : { kGrabWhole, kGrabStart, kGrabEnd, kGrabIndexLabel, kGrabValueLabel }) {
        // The press: the drag starts from the image point under the mouse.
        const POINT start { 100, 100 };
        ruler->SaveState();
        // The origin is kept in image pixels while Drag takes view coordinates, hence the
        // conversion. With SaveState this sets up by hand what the drag works from, using a press
        // point of the test's own choosing.
        ruler->m_dragOrigin = ruler->FromView(start, nullptr);
        RECT repaint {};
        for (int step = 1; step <= 20; ++step)
            ruler->Drag(start.x + 3 * step, start.y - step, nullptr, mode, repaint);
        // Without this check a mode that moves nothing would pass the comparison after the way
        // back.
        EXPECT_NE(ruler->Format(FALSE), before) << mode;
        ruler->Drag(start.x, start.y, nullptr, mode, repaint);
        EXPECT_EQ(ruler->Format(FALSE), before) << mode;
    }
    // Here BeginDrag prepares the drag and supplies m_dragMouse, from which the move is measured.
    // RestoreState then undoes the move once; a second call has no saved state left and returns
    // FALSE.
    ruler->BeginDrag(kGrabEnd);
    RECT repaint {};
    ruler->Drag(ruler->m_dragMouse.x + 30, ruler->m_dragMouse.y, nullptr, kGrabEnd, repaint);
    EXPECT_TRUE(ruler->RestoreState());
    EXPECT_EQ(ruler->Format(FALSE), before);
    EXPECT_FALSE(ruler->RestoreState());
}

TEST(RulerAnnotation, LabelsGoWithTheirPointsWhileAnEndIsDragged)
{
    // The value text sits 10 image pixels beside the middle of the line, the index box keeps
    // its place beside the first point, whichever end moves.
    for (int mode : { kGrabStart, kGrabEnd }) {
        CAnnotationList list;
        list.m_imageWidth = list.m_imageHeight = 200;
        CRulerAnnotation* ruler = MakeRuler(list, kRulerAnnotation, { 50, 50 }, { 150, 50 });
        // Taken before the drag as an offset from the first point, so it can be compared even when
        // that point itself moves.
        const POINT indexFromAnchor { ruler->GetIndexLabelPos().x - ruler->m_anchor.x,
            ruler->GetIndexLabelPos().y - ruler->m_anchor.y };
        ruler->BeginDrag(mode);
        RECT repaint {};
        ruler->Drag(ruler->m_dragMouse.x + 10, ruler->m_dragMouse.y + 90, nullptr, mode, repaint);
        const POINT a = ruler->m_anchor;
        const POINT b = ruler->m_endPoint;
        const POINT value = ruler->GetValueLabelPos();
        // Measures the distance from the middle of the line but not the side the text lies on.
        // With ends at (50, 50) and (160, 140) the middle is (105, 95). The 1.5 allows for
        // whole-pixel label positions on a slanted line.
        EXPECT_NEAR(std::hypot(value.x - (a.x + b.x) / 2.0, value.y - (a.y + b.y) / 2.0), 10.0, 1.5)
            << mode;
        EXPECT_EQ(ruler->GetIndexLabelPos().x - a.x, indexFromAnchor.x) << mode;
        EXPECT_EQ(ruler->GetIndexLabelPos().y - a.y, indexFromAnchor.y) << mode;
    }
}

TEST(RulerAnnotation, EndOfADragReportsEmptyOrOffTheImage)
{
    CAnnotationList list;
    struct Case {
        POINT from, to;
        int result;
    };
    // The tile-less annotation tests against an empty image rectangle, so give it a tile's
    // worth through a zero-length case and the list's own mapping only.
    CRulerAnnotation* empty = MakeRuler(list, kRulerAnnotation, { 5, 5 }, { 5, 5 });
    // Emptiness is decided before the image is looked at: this ruler gets the same null tile as
    // the next one, yet reports empty and not out of the image.
    EXPECT_EQ(empty->EndDrag(nullptr), kEmptyAnnotation);
    CRulerAnnotation* off = MakeRuler(list, kRulerAnnotation, { 5, 5 }, { 50, 5 });
    EXPECT_EQ(off->EndDrag(nullptr), kOutOfImage);
}

TEST(RulerAnnotation, HitTestFindsLabelsHandlesAndLine)
{
    CAnnotationList list;
    list.m_imageWidth = list.m_imageHeight = 200;
    CRulerAnnotation* ruler = MakeRuler(list, kRulerAnnotation, { 20, 100 }, { 120, 100 });
    ruler->m_showIndex = FALSE;
    ruler->m_showValue = FALSE;
    // Draw has to accept a null painter, as it is called here with nothing to paint on.
    ruler->Draw(nullptr, 1.0);
    EXPECT_EQ(ruler->HitTest(121, 101, nullptr, FALSE, FALSE), kGrabEnd);
    // Two pixels off in both directions is the furthest a handle still answers; for the line the
    // limit falls between y = 103 and y = 104.
    EXPECT_EQ(ruler->HitTest(18, 98, nullptr, FALSE, FALSE), kGrabStart);
    EXPECT_EQ(ruler->HitTest(70, 103, nullptr, FALSE, FALSE), kGrabWhole);
    EXPECT_EQ(ruler->HitTest(70, 104, nullptr, FALSE, FALSE), kGrabNone);
    // A hidden index box is never hit: the line under it is.
    ruler->SetIndexLabelPos(70, 100);
    EXPECT_EQ(ruler->HitTest(70, 100, nullptr, FALSE, FALSE), kGrabWhole);
    // With the last argument TRUE the position does not count: the end point is grabbed even at
    // (0, 0), and the ruler is marked as being created, so the first drag pulls out its end.
    EXPECT_EQ(ruler->HitTest(0, 0, nullptr, FALSE, TRUE), kGrabEnd);
    EXPECT_TRUE(ruler->m_creating);
}

TEST(CalibrationRuler, NewRulerWithoutALengthGoesUnasked)
{
    CAnnotationList list;
    CScriptedDialogs dialogs;
    dialogs.AnswerDialog(IDCANCEL);
    auto* ruler = static_cast<CCalibrationAnnotation*>(
        MakeRuler(list, kCalibrationAnnotation, { 10, 10 }, { 60, 10 }));
    // Marks the ruler as being created before the drag ends. The cancelled dialog then makes
    // EndDrag ask for its removal, and the count shows that no second dialog came up.
    ruler->HitTest(0, 0, nullptr, FALSE, TRUE);
    EXPECT_EQ(ruler->EndDrag(nullptr), kRemoveAnnotation);
    EXPECT_EQ(dialogs.DialogCount(), 1);
}

TEST(CalibrationRuler, EnteredLengthSetsTheValue)
{
    CAnnotationList list;
    CScriptedDialogs dialogs;
    // Answers are used in the order they are queued: the first Edit gets 42.5, the second "abc".
    // Each one fills the field found by its object name and returns the dialog's result.
    dialogs.AnswerDialog([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1117")->setText("42.5");
        return IDOK;
    });
    dialogs.AnswerDialog([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1117")->setText("abc");
        return IDOK;
    });
    auto* ruler = static_cast<CCalibrationAnnotation*>(
        MakeRuler(list, kCalibrationAnnotation, { 10, 10 }, { 60, 10 }));
    ruler->Edit();
    EXPECT_EQ(ruler->m_text, "42.5 mm");
    EXPECT_TRUE(ruler->m_valueSet);
    ruler->Edit();
    // Text that is no number does not leave the earlier 42.5 standing: value, flag and caption all
    // go back to unset.
    EXPECT_EQ(ruler->m_text, "? mm");
    EXPECT_FALSE(ruler->m_valueSet);
    EXPECT_EQ(ruler->m_value, 0);
}

TEST(CalibrationRuler, CancelledNewRulerWithAProposalStays)
{
    CAnnotationList list;
    // With a spacing known, the 50 pixel line has a length to propose: 50 * 0.5 = 25.0. That is
    // kept as the value although the dialog is cancelled.
    list.m_pixelSpacingX = list.m_pixelSpacingY = 0.5;
    CScriptedDialogs dialogs;
    dialogs.AnswerDialog(IDCANCEL);
    auto* ruler = static_cast<CCalibrationAnnotation*>(
        MakeRuler(list, kCalibrationAnnotation, { 10, 10 }, { 60, 10 }));
    // Emptied beforehand so that the last check can tell that the cancelled dialog wrote no
    // caption, even though the value was set.
    ruler->m_text.clear();
    ruler->EndDrag(nullptr);
    EXPECT_DOUBLE_EQ(ruler->m_value, 25.0);
    EXPECT_TRUE(ruler->m_valueSet);
    EXPECT_EQ(ruler->m_text, "");
}

// The shared hit tests: a handle within 2 pixels either way, a line within 3 pixels between its
// ends (its start always, a line of no length within 3 pixels of its point), an ellipse within
// 3 pixels of its outline and never inside.
TEST(AnnotationHitTests, HandlesLinesAndOutlinesHaveTheirTolerances)
{
    const POINT handle { 50, 50 };
    // The tolerance is a square, not a circle: (48, 48) is about 2.8 pixels away but hits, as
    // neither axis is off by more than 2.
    for (const POINT p : { POINT { 48, 48 }, POINT { 52, 52 }, POINT { 50, 48 } })
        EXPECT_TRUE(CAnnotation::HitHandle(p, handle)) << p.x << "," << p.y;
    for (const POINT p : { POINT { 53, 50 }, POINT { 47, 52 } })
        EXPECT_FALSE(CAnnotation::HitHandle(p, handle)) << p.x << "," << p.y;

    // The tolerance is a true distance, compared squared: (10, 8) lies 3 and 1 from (7, 7), and 9
    // + 1 = 10 exceeds 9.
    struct Line {
        POINT p, a, b;
        bool hit;
    };
    const Line lines[] = {
        { { 7, 7 }, { 7, 7 }, { 7, 7 }, true }, // a line of no length at its point
        { { 10, 7 }, { 7, 7 }, { 7, 7 }, true },
        { { 10, 8 }, { 7, 7 }, { 7, 7 }, false }, // 10 > 9
        { { 0, 0 }, { 0, 0 }, { 10, 0 }, true },
        { { 10, 0 }, { 0, 0 }, { 10, 0 }, true },
        { { 5, 3 }, { 0, 0 }, { 10, 0 }, true },
        { { 5, 4 }, { 0, 0 }, { 10, 0 }, false },
        { { -1, 0 }, { 0, 0 }, { 10, 0 }, false }, // before the start
        { { 11, 0 }, { 0, 0 }, { 10, 0 }, false }, // past the end
    };
    for (const Line& l : lines)
        EXPECT_EQ(CAnnotation::HitSegment(l.p, l.a, l.b) != FALSE, l.hit)
            << l.p.x << "," << l.p.y << " on " << l.a.x << "," << l.a.y << "-" << l.b.x << ","
            << l.b.y;

    struct Outline {
        POINT p;
        bool hit;
    };
    // Half axes of 40 and 20 put the hit band at 37 to 43 along x, and its outer limit at 23 along
    // y.
    const POINT centre { 0, 0 };
    for (const Outline& o : { Outline { { 0, 0 }, false }, Outline { { 36, 0 }, false },
             Outline { { 37, 0 }, true }, Outline { { 43, 0 }, true },
             Outline { { 44, 0 }, false }, Outline { { 0, 23 }, true },
             Outline { { 0, 24 }, false } })
        EXPECT_EQ(CAnnotation::HitEllipseOutline(o.p, centre, 40, 20) != FALSE, o.hit)
            << o.p.x << "," << o.p.y;
}
