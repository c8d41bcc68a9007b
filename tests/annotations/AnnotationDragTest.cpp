// A drag step of the kinds that share one: each grab moves its own points, labels move alone,
// and a grab mode a kind does not have moves nothing (the measured kinds still repaint).
#include "annotations/AngleAnnotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/SpineLabelAnnotation.h"

#include <gtest/gtest.h>

namespace
{

CSpineLabelAnnotation* MakeSpineLabel(CAnnotationList& list)
{
    auto* label = static_cast<CSpineLabelAnnotation*>(
        list.CreateAnnotation(kSpineLabelAnnotation, 40, 50, 0xFF, 200, 200, 0));
    label->SetText("L3");
    label->m_textPoint = POINT { 70, 55 };
    return label;
}

// A drag by (+5, +7) view pixels from where the drag began, at scale 1.
RECT DragBy(CAnnotation* a, int mode)
{
    a->BeginDrag(mode);
    RECT repaint {};
    a->Drag(a->m_dragMouse.x + 5, a->m_dragMouse.y + 7, nullptr, mode, repaint);
    return repaint;
}

} // namespace

TEST(AnnotationDrag, EachSpineLabelGrabMovesItsOwnPoints)
{
    struct Case {
        int mode;
        POINT spine, text;
        POINT indexShift; // the index box goes with the spine point
    };
    const Case cases[] = {
        { kGrabSpinePoint, { 45, 57 }, { 70, 55 }, { 5, 7 } },
        { kGrabTextPoint, { 40, 50 }, { 75, 62 }, { 0, 0 } },
        { kGrabWhole, { 45, 57 }, { 75, 62 }, { 5, 7 } },
        { kGrabIndexLabel, { 40, 50 }, { 70, 55 }, { 5, 7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CAnnotationList list;
        CSpineLabelAnnotation* label = MakeSpineLabel(list);
        const POINT index = label->GetIndexLabelPos();
        const RECT repaint = DragBy(label, c.mode);
        EXPECT_EQ(label->m_anchor.x, c.spine.x);
        EXPECT_EQ(label->m_anchor.y, c.spine.y);
        EXPECT_EQ(label->m_textPoint.x, c.text.x);
        EXPECT_EQ(label->m_textPoint.y, c.text.y);
        const POINT indexNow = label->GetIndexLabelPos();
        EXPECT_EQ(indexNow.x, index.x + c.indexShift.x);
        EXPECT_EQ(indexNow.y, index.y + c.indexShift.y);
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
        CAnnotation* a = c.type == kSpineLabelAnnotation
            ? MakeSpineLabel(list)
            : list.CreateAnnotation(c.type, 40, 50, 0xFF, 200, 200, 0);
        ASSERT_NE(a, nullptr);
        const std::string before = a->Format(FALSE);
        const RECT repaint = DragBy(a, c.mode);
        EXPECT_EQ(a->Format(FALSE), before);
        EXPECT_EQ(repaint.left < repaint.right, c.repaints);
    }
}
