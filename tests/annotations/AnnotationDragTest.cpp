// A drag step of the kinds that share one: each grab moves its own points, labels move alone,
// and a grab mode a kind does not have moves nothing (the measured kinds still repaint).
#include "annotations/AngleAnnotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/SpineLabelAnnotation.h"

#include <gtest/gtest.h>

namespace
{

// Gives a spine label in which no two tracked positions coincide, so a move of the wrong point
// shows up in the expected numbers. The tests use the returned pointer only while the list it came
// from is in scope, and never delete it.
CSpineLabelAnnotation* MakeSpineLabel(CAnnotationList& list)
{
    // The cast is unchecked and relies on the type constant in the same call. The spine point
    // starts at (40, 50).
    auto* label = static_cast<CSpineLabelAnnotation*>(
        list.CreateAnnotation(kSpineLabelAnnotation, 40, 50, 0xFF, 200, 200, 0));
    label->SetText("L3");
    // Set directly, 30 right of and 5 below the spine point, so a drag by (5, 7) cannot carry one
    // point onto the other's place.
    label->m_textPoint = POINT { 70, 55 };
    return label;
}

// A drag by (+5, +7) view pixels from where the drag began, at scale 1.
RECT DragBy(CAnnotation* a, int mode)
{
    // Has to come before the target is worked out, since m_dragMouse is read as the start of this
    // drag. The step is then the same whichever point the mode grabs.
    a->BeginDrag(mode);
    // Starts empty, so left < right afterwards can only mean that Drag filled it in.
    RECT repaint {};
    a->Drag(a->m_dragMouse.x + 5, a->m_dragMouse.y + 7, nullptr, mode, repaint);
    return repaint;
}

} // namespace

TEST(AnnotationDrag, EachSpineLabelGrabMovesItsOwnPoints)
{
    // Spine and text points are expected as absolute places. The index box is expected as a shift,
    // because its starting place is read from the label at run time.
    struct Case {
        int mode;
        POINT spine, text;
        POINT indexShift; // the index box goes with the spine point
    };
    // With a step of (5, 7) the spine point goes from (40, 50) to (45, 57) and the text point from
    // (70, 55) to (75, 62). A row that keeps the old numbers says that grab must leave the point
    // alone; the index label grab leaves both and moves only its box.
    const Case cases[] = {
        { kGrabSpinePoint, { 45, 57 }, { 70, 55 }, { 5, 7 } },
        { kGrabTextPoint, { 40, 50 }, { 75, 62 }, { 0, 0 } },
        { kGrabWhole, { 45, 57 }, { 75, 62 }, { 5, 7 } },
        { kGrabIndexLabel, { 40, 50 }, { 70, 55 }, { 5, 7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new list for each case, so every drag starts from the same points and moves do not add
        // up.
        CAnnotationList list;
        CSpineLabelAnnotation* label = MakeSpineLabel(list);
        // Taken before the drag, as the base for the shift checked below.
        const POINT index = label->GetIndexLabelPos();
        const RECT repaint = DragBy(label, c.mode);
        EXPECT_EQ(label->m_anchor.x, c.spine.x);
        EXPECT_EQ(label->m_anchor.y, c.spine.y);
        EXPECT_EQ(label->m_textPoint.x, c.text.x);
        EXPECT_EQ(label->m_textPoint.y, c.text.y);
        const POINT indexNow = label->GetIndexLabelPos();
        EXPECT_EQ(indexNow.x, index.x + c.indexShift.x);
        EXPECT_EQ(indexNow.y, index.y + c.indexShift.y);
        // Only the width is checked: something has to be repainted, but how much is left open.
        EXPECT_LT(repaint.left, repaint.right);
    }
}

TEST(AnnotationDrag, AGrabAKindDoesNotHaveMovesNothing)
{
    struct Case {
        int type;
        int mode;
        bool repaints;
    };
    // Angles and rulers measure and repaint whatever the mode; texts and spine labels leave the
    // repaint empty for the modes the tile steps through that are not theirs.
    const Case cases[] = {
        { kAngleAnnotation, kGrabTextPoint, true },
        { kCobbAngleAnnotation, kGrabTextPoint, true },
        { kRulerAnnotation, kGrabTextPoint, true },
        { kTextAnnotation, kGrabVertex, false },
        { kSpineLabelAnnotation, kGrabVertex, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CAnnotationList list;
        // The spine label goes through the helper to get its text and a separate text point. Both
        // branches meet as CAnnotation*, the type the drag helper takes.
        CAnnotation* a = c.type == kSpineLabelAnnotation
            ? MakeSpineLabel(list)
            : list.CreateAnnotation(c.type, 40, 50, 0xFF, 200, 200, 0);
        ASSERT_NE(a, nullptr);
        // Comparing the whole written record covers every value it holds, so the loop needs no
        // knowledge of the points of each kind.
        const std::string before = a->Format(FALSE);
        const RECT repaint = DragBy(a, c.mode);
        EXPECT_EQ(a->Format(FALSE), before);
        // Compares two booleans, so a repaint that should be empty fails the case just as a
        // missing one does.
        EXPECT_EQ(repaint.left < repaint.right, c.repaints);
    }
}

TEST(AnnotationDrag, ADragStartsFromTheSavedPlaceOfWhatItMoves)
{
    // All kinds can share one list because this test only begins drags and never calls Drag, so
    // the places set up here still hold for every row.
    CAnnotationList list;
    auto* angle = static_cast<CAngleAnnotation*>(
        list.CreateAnnotation(kAngleAnnotation, 60, 60, 0xFF, 200, 200, 0));
    angle->m_arm1End = POINT { 100, 61 };
    angle->m_arm2End = POINT { 62, 20 };
    auto* cobb = static_cast<CCobbAngleAnnotation*>(
        list.CreateAnnotation(kCobbAngleAnnotation, 50, 50, 0xFF, 200, 200, 0));
    // The Cobb angle gets its second centre and both lines before the table is built, since the
    // table copies line ends out of it.
    cobb->m_lineBCentre = POINT { 52, 120 };
    cobb->SetLineAEnd(80, 44);
    cobb->SetLineBEnd(90, 130);
    auto* ruler = static_cast<CRulerAnnotation*>(
        list.CreateAnnotation(kRulerAnnotation, 30, 30, 0xFF, 200, 200, 0));
    ruler->m_endPoint = POINT { 90, 33 };
    CSpineLabelAnnotation* spine = MakeSpineLabel(list);
    auto* freehand = list.CreateAnnotation(kFreehandAnnotation, 25, 140, 0xFF, 200, 200, 0);
    struct Case {
        CAnnotation* annotation;
        int mode;
        POINT origin;
    };
    // A whole grab starts from the anchor, and a point grab from that point. The four Cobb line
    // ends are copied from the annotation rather than written as numbers, so the calls to
    // SetLineAEnd and SetLineBEnd must stay above this table.
    const Case cases[] = {
        { angle, kGrabWhole, { 60, 60 } },
        { angle, kGrabVertex, { 60, 60 } },
        { angle, kGrabArm1End, { 100, 61 } },
        { angle, kGrabArm2End, { 62, 20 } },
        { cobb, kGrabWhole, { 50, 50 } },
        { cobb, kGrabCobbCentreA, { 50, 50 } },
        { cobb, kGrabCobbCentreB, { 52, 120 } },
        { cobb, kGrabCobbEndA1, cobb->m_lineAEnd1 },
        { cobb, kGrabCobbEndA2, cobb->m_lineAEnd2 },
        { cobb, kGrabCobbEndB1, cobb->m_lineBEnd1 },
        { cobb, kGrabCobbEndB2, cobb->m_lineBEnd2 },
        { ruler, kGrabWhole, { 30, 30 } },
        { ruler, kGrabStart, { 30, 30 } },
        { ruler, kGrabEnd, { 90, 33 } },
        { spine, kGrabWhole, { 40, 50 } },
        { spine, kGrabSpinePoint, { 40, 50 } },
        { spine, kGrabTextPoint, { 70, 55 } },
        { freehand, kGrabWhole, { 25, 140 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.annotation->GetType() << " mode " << c.mode);
        c.annotation->BeginDrag(c.mode);
        EXPECT_EQ(c.annotation->m_dragOrigin.x, c.origin.x);
        EXPECT_EQ(c.annotation->m_dragOrigin.y, c.origin.y);
        // The labels start from their own places.
        c.annotation->BeginDrag(kGrabValueLabel);
        // This second BeginDrag had no Drag or other call after the first, so it must replace the
        // origin left by the earlier mode. The expected place is asked from the annotation, as it
        // differs by kind.
        EXPECT_EQ(c.annotation->m_dragOrigin.x, c.annotation->GetValueLabelPos().x);
        EXPECT_EQ(c.annotation->m_dragOrigin.y, c.annotation->GetValueLabelPos().y);
    }
}
