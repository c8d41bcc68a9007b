// Angles from a common vertex and between two separate lines: their values, the lines'
// symmetric ends, dragging and the end of a drag.
#include "annotations/AngleAnnotation.h"
#include "annotations/AnnotationList.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The arm ends are written straight into the fields, so UpdateMeasurement has to follow before a
// test reads m_text.
CAngleAnnotation* MakeAngle(CAnnotationList& list, POINT vertex, POINT arm1, POINT arm2)
{
    auto* angle = static_cast<CAngleAnnotation*>(
        list.CreateAnnotation(kAngleAnnotation, vertex.x, vertex.y, 0xFF, 200, 200, 0));
    angle->m_arm1End = arm1;
    angle->m_arm2End = arm2;
    angle->UpdateMeasurement();
    return angle;
}

// Line A centred on centreA with one end at endA; line B likewise.
CCobbAngleAnnotation* MakeCobb(
    CAnnotationList& list, POINT centreA, POINT endA, POINT centreB, POINT endB)
{
    auto* cobb = static_cast<CCobbAngleAnnotation*>(
        list.CreateAnnotation(kCobbAngleAnnotation, centreA.x, centreA.y, 0xFF, 200, 200, 0));
    // The centre comes before the ends, because setting one end places the other opposite it: the
    // end (30, 50) about the centre (50, 50) puts the other at (70, 50).
    cobb->m_lineBCentre = centreB;
    cobb->SetLineAEnd(endA.x, endA.y);
    cobb->SetLineBEnd(endB.x, endB.y);
    return cobb;
}

// How far a label lies from the middle of the segment from a to b.
double DistanceFromMiddle(POINT label, POINT a, POINT b)
{
    // Dividing by 2.0 keeps half pixels: between x = 0 and x = 5 the middle is 2.5, not 2.
    return std::hypot(label.x - (a.x + b.x) / 2.0, label.y - (a.y + b.y) / 2.0);
}

// A tile that only gives the image rectangle for the end-of-drag tests.
struct ImageRectTile {
    ImageRectTile()
    {
        tile.m_imageWidth = 200;
        tile.m_imageHeight = 200;
    }
    CImageTile tile;
};

} // namespace

TEST(AngleAnnotation, MeasuresTheAngleBetweenTheArms)
{
    // sx and sy are the pixel spacings, 0 standing for none. The row with 0.5 and 0 expects the
    // plain pixel angle of 45 degrees: one spacing alone is not used. The row ending at (130, 50)
    // shows that an arm's length does not matter, the last one that an arm of length 0 reads as
    // 0.0.
    struct Case {
        POINT arm1, arm2;
        double sx, sy;
        const char* text;
    };
    // Vertex at (50, 50). With spacings 0.5 x 1.0 the arms (40, 0) and (40, 40) become (20, 0)
    // and (20, 40) mm: atan(40 / 20) = 63.43 degrees instead of 45.
    const Case cases[] = {
        { { 90, 50 }, { 50, 10 }, 0, 0, "90.0 deg" },
        { { 90, 50 }, { 10, 50 }, 0, 0, "180.0 deg" },
        { { 90, 50 }, { 130, 50 }, 0, 0, "0.0 deg" },
        { { 90, 50 }, { 90, 90 }, 0, 0, "45.0 deg" },
        { { 90, 50 }, { 90, 90 }, 0.5, 1.0, "63.4 deg" },
        { { 90, 50 }, { 90, 90 }, 0.5, 0, "45.0 deg" },
        { { 90, 50 }, { 50, 50 }, 0, 0, "0.0 deg" },
    };
    for (const Case& c : cases) {
        CAnnotationList list;
        // The spacings are set before MakeAngle, which computes the text that is compared.
        list.m_pixelSpacingX = c.sx;
        list.m_pixelSpacingY = c.sy;
        EXPECT_EQ(MakeAngle(list, { 50, 50 }, c.arm1, c.arm2)->m_text, c.text)
            << c.arm2.x << "," << c.arm2.y << " " << c.sx << " " << c.sy;
    }
}

TEST(AngleAnnotation, ANewAngleHasItsFirstArmToTheRightOnScreen)
{
    for (int orientation : { 0, 1, 2, 5 }) {
        CAnnotationList list;
        list.SetOrientation(orientation, 1.0, 1.0, 0, 0);
        auto* angle = static_cast<CAngleAnnotation*>(
            list.CreateAnnotation(kAngleAnnotation, 100, 100, 0xFF, 200, 200, orientation));
        // Compared in display coordinates, because the arm must point right on the screen however
        // the image is turned; in image coordinates its direction differs with the orientation.
        const POINT vertex = list.ImageToDisplay(100, 100);
        const POINT arm = list.ImageToDisplay(angle->m_arm1End.x, angle->m_arm1End.y);
        EXPECT_EQ(arm.x - vertex.x, 40) << orientation;
        EXPECT_EQ(arm.y - vertex.y, 0) << orientation;
        // The second arm starts on the vertex: the angle is empty until it is dragged.
        EXPECT_TRUE(angle->IsEmpty());
        ImageRectTile image;
        // An angle that was placed but never opened is reported as empty when the drag ends.
        EXPECT_EQ(angle->EndDrag(&image.tile), kEmptyAnnotation);
    }
}

TEST(AngleAnnotation, OutOfTheImageOnlyWhenBothArmsAre)
{
    CAnnotationList list;
    ImageRectTile image;
    // Both arms run outside the 200 x 200 image, one along y = -50 and the other along x = -50.
    CAngleAnnotation* one = MakeAngle(list, { -50, -50 }, { 100, -50 }, { -50, 100 });
    EXPECT_EQ(one->EndDrag(&image.tile), kOutOfImage);
    // The vertex is still outside, but the first arm runs along y = 50 into the image as far as x
    // = 100. One arm that shows is enough to keep the angle.
    CAngleAnnotation* crossing = MakeAngle(list, { -50, 50 }, { 100, 50 }, { -50, 100 });
    EXPECT_EQ(crossing->EndDrag(&image.tile), kKeepAnnotation);
}

TEST(AngleAnnotation, DragAwayAndBackRestoresTheGeometry)
{
    CAnnotationList list;
    list.m_imageWidth = list.m_imageHeight = 200;
    list.SetOrientation(3, 1.5, 1.5, 4, 9);
    CAngleAnnotation* angle = MakeAngle(list, { 60, 60 }, { 100, 60 }, { 60, 20 });
    // The text stands in for the whole geometry, label positions included: dragging a label alone
    // must change it too.
    const std::string before = angle->Format(FALSE);
    for (int mode :
        { kGrabWhole, kGrabVertex, kGrabArm1End, kGrabArm2End, kGrabIndexLabel, kGrabValueLabel }) {
        // The press: the drag starts from the image point under the mouse.
        const POINT start { 100, 100 };
        angle->BeginDrag(mode);
        angle->m_dragOrigin = angle->FromView(start, nullptr);
        RECT repaint {};
        // Ten small moves lead out to (130, 90) and a single one leads back, so rounding errors
        // that added up from move to move would leave the text different.
        for (int step = 1; step <= 10; ++step)
            angle->Drag(start.x + 3 * step, start.y - step, nullptr, mode, repaint);
        EXPECT_NE(angle->Format(FALSE), before) << mode;
        // The rectangle started out as all zeros, so a positive width shows that Drag filled it
        // in.
        EXPECT_LT(repaint.left, repaint.right) << mode;
        angle->Drag(start.x, start.y, nullptr, mode, repaint);
        EXPECT_EQ(angle->Format(FALSE), before) << mode;
    }
}

TEST(AngleAnnotation, EachHandleMovesOnlyItsPoint)
{
    struct Case {
        int mode;
        POINT vertex, arm1, arm2;
        // The labels go with what they belong to: the index box with the vertex, the value
        // with the middle of the arms' ends.
        POINT indexShift, valueShift;
    };
    // A drag by (+5, +7) at scale 1; the arms' ends start with their middle at (80, 40).
    const Case cases[] = {
        { kGrabVertex, { 65, 67 }, { 100, 60 }, { 60, 20 }, { 5, 7 }, { 0, 0 } },
        { kGrabArm1End, { 60, 60 }, { 105, 67 }, { 60, 20 }, { 0, 0 }, { 2, 3 } },
        { kGrabArm2End, { 60, 60 }, { 100, 60 }, { 65, 27 }, { 0, 0 }, { 2, 3 } },
        { kGrabWhole, { 65, 67 }, { 105, 67 }, { 65, 27 }, { 5, 7 }, { 5, 7 } },
    };
    // One arm end moved by (5, 7) moves the middle by half of that, in whole pixels: (105 + 60) /
    // 2 = 82 and (67 + 20) / 2 = 43, which is (2, 3) from (80, 40). Moving the vertex leaves the
    // middle, and so the value label, where it was.
    for (const Case& c : cases) {
        CAnnotationList list;
        CAngleAnnotation* angle = MakeAngle(list, { 60, 60 }, { 100, 60 }, { 60, 20 });
        const std::string before = angle->Format(FALSE);
        const POINT index = angle->GetIndexLabelPos();
        const POINT value = angle->GetValueLabelPos();
        angle->BeginDrag(c.mode);
        RECT repaint {};
        // The target is counted from m_dragMouse, so the mouse travels exactly (5, 7) whichever
        // handle was taken.
        angle->Drag(angle->m_dragMouse.x + 5, angle->m_dragMouse.y + 7, nullptr, c.mode, repaint);
        const POINT got[] = { angle->m_anchor, angle->m_arm1End, angle->m_arm2End,
            angle->GetIndexLabelPos(), angle->GetValueLabelPos() };
        const POINT want[] = { c.vertex, c.arm1, c.arm2,
            { index.x + c.indexShift.x, index.y + c.indexShift.y },
            { value.x + c.valueShift.x, value.y + c.valueShift.y } };
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got[i].x, want[i].x) << c.mode << " point " << i;
            EXPECT_EQ(got[i].y, want[i].y) << c.mode << " point " << i;
        }
        // Undoes the drag; the text must then match the one taken before it, labels included.
        EXPECT_TRUE(angle->RestoreState());
        EXPECT_EQ(angle->Format(FALSE), before);
    }
}

TEST(AngleAnnotation, HitTestFindsHandlesBeforeArms)
{
    CAnnotationList list;
    CAngleAnnotation* angle = MakeAngle(list, { 50, 50 }, { 150, 50 }, { 50, 150 });
    // Hidden, so that a label's box cannot take a hit meant for a handle or an arm.
    angle->m_showIndex = angle->m_showValue = FALSE;
    struct Case {
        POINT at;
        int mode;
    };
    // (151, 51) is one pixel off the first arm's end and just as near the arm's line, and the
    // handle wins. (50, 50) lies on both arms and gives the vertex. (100, 53) is 3 pixels from an
    // arm and still takes the whole angle; (100, 100) is 50 from both and takes nothing.
    for (const Case& c : { Case { { 151, 51 }, kGrabArm1End }, Case { { 49, 152 }, kGrabArm2End },
             Case { { 50, 50 }, kGrabVertex }, Case { { 100, 53 }, kGrabWhole },
             Case { { 47, 100 }, kGrabWhole }, Case { { 100, 100 }, kGrabNone } })
        EXPECT_EQ(angle->HitTest(c.at.x, c.at.y, nullptr, FALSE, FALSE), c.mode)
            << c.at.x << "," << c.at.y;
    // With the last argument TRUE the position does not count: (0, 0) is about 71 pixels from the
    // vertex, the nearest part, and the second arm's end is still returned.
    EXPECT_EQ(angle->HitTest(0, 0, nullptr, FALSE, TRUE), kGrabArm2End);
}

TEST(CobbAngle, FoldsTheAngleBetweenTheLines)
{
    struct Case {
        POINT endB; // line B centred on (50, 100)
        const char* text;
        bool empty;
    };
    // Line A is horizontal. Line B along (-30, 52) crosses it at 119.98 degrees: 60.0 shown.
    const Case cases[] = {
        { { 65, 74 }, "60.0 deg", false }, { { 35, 74 }, "60.0 deg", false },
        { { 30, 100 }, "0.0 deg", true }, { { 50, 80 }, "90.0 deg", false },
        { { 50, 100 }, "0.0 deg", true }, // line B of length 0
    };
    // The first two rows are mirror images. One crosses line A at 60.02 degrees, the other at
    // 119.98, which folds to 180 - 119.98 = 60.02, so both show 60.0.
    for (const Case& c : cases) {
        CAnnotationList list;
        CCobbAngleAnnotation* cobb = MakeCobb(list, { 50, 50 }, { 30, 50 }, { 50, 100 }, c.endB);
        EXPECT_EQ(cobb->m_text, c.text) << c.endB.x << "," << c.endB.y;
        EXPECT_EQ(cobb->IsEmpty() != FALSE, c.empty) << c.endB.x << "," << c.endB.y;
    }
}

TEST(CobbAngle, SpacingsChangeTheAngle)
{
    CAnnotationList list;
    // Without spacings the same two lines would read 45.0 deg.
    list.m_pixelSpacingX = 0.5;
    list.m_pixelSpacingY = 1.0;
    // Line B along (40, 40) pixels is (20, 40) mm: 63.4 degrees from line A.
    EXPECT_EQ(MakeCobb(list, { 50, 50 }, { 30, 50 }, { 50, 120 }, { 30, 100 })->m_text, "63.4 deg");
}

TEST(CobbAngle, ParallelLinesAreEmptyButStayUnlessTheCentresMeet)
{
    CAnnotationList list;
    ImageRectTile image;
    // The lines are parallel but their centres lie 50 pixels apart, so the annotation is kept
    // although its angle is 0.
    CCobbAngleAnnotation* apart = MakeCobb(list, { 50, 50 }, { 30, 50 }, { 50, 100 }, { 30, 100 });
    EXPECT_TRUE(apart->IsEmpty());
    EXPECT_EQ(apart->EndDrag(&image.tile), kKeepAnnotation);
    // A new one: both lines on one horizontal segment.
    auto* fresh = static_cast<CCobbAngleAnnotation*>(
        list.CreateAnnotation(kCobbAngleAnnotation, 100, 100, 0xFF, 200, 200, 0));
    // A new line reaches 50 pixels to each side of the point where it was placed: 100 - 50 and 100
    // + 50.
    EXPECT_EQ(fresh->m_lineAEnd1.x, 50);
    EXPECT_EQ(fresh->m_lineAEnd2.x, 150);
    EXPECT_EQ(fresh->m_lineBEnd2.x, 150);
    EXPECT_EQ(fresh->EndDrag(&image.tile), kEmptyAnnotation);
}

TEST(CobbAngle, LineBOffTheImageIsOutOfTheImage)
{
    CAnnotationList list;
    ImageRectTile image;
    // Line B runs from (20, 380) to (80, 420), wholly below the image, while line A is wholly
    // inside. One line outside is enough here, unlike the angle with a common vertex, which stays
    // while one arm shows.
    CCobbAngleAnnotation* cobb = MakeCobb(list, { 50, 50 }, { 30, 50 }, { 50, 400 }, { 20, 380 });
    EXPECT_EQ(cobb->EndDrag(&image.tile), kOutOfImage);
}

TEST(CobbAngle, DraggingAnEndTurnsTheLineAboutItsCentre)
{
    CAnnotationList list;
    list.m_imageWidth = list.m_imageHeight = 200;
    CCobbAngleAnnotation* cobb = MakeCobb(list, { 50, 50 }, { 30, 50 }, { 50, 100 }, { 30, 100 });
    // Dragging an end mirrors the other about the fixed centre: A1 goes from (30, 50) to (35, 57),
    // so A2 becomes (2 * 50 - 35, 2 * 50 - 57) = (65, 43). Dragging a centre shifts both ends of
    // its line alike and leaves the other line alone.
    struct Case {
        int mode;
        POINT a1, a2, b1, b2;
    };
    // A drag by (+5, +7) from each handle.
    const Case cases[] = {
        { kGrabCobbEndA1, { 35, 57 }, { 65, 43 }, { 30, 100 }, { 70, 100 } },
        { kGrabCobbEndA2, { 25, 43 }, { 75, 57 }, { 30, 100 }, { 70, 100 } },
        { kGrabCobbEndB1, { 30, 50 }, { 70, 50 }, { 35, 107 }, { 65, 93 } },
        { kGrabCobbEndB2, { 30, 50 }, { 70, 50 }, { 25, 93 }, { 75, 107 } },
        { kGrabCobbCentreA, { 35, 57 }, { 75, 57 }, { 30, 100 }, { 70, 100 } },
        { kGrabCobbCentreB, { 30, 50 }, { 70, 50 }, { 35, 107 }, { 75, 107 } },
        { kGrabWhole, { 35, 57 }, { 75, 57 }, { 35, 107 }, { 75, 107 } },
    };
    // Taken once before the drags; the distance from line A's centre must stay the same in each
    // case, even when that centre moves.
    const POINT indexFromAnchor { cobb->GetIndexLabelPos().x - cobb->m_anchor.x,
        cobb->GetIndexLabelPos().y - cobb->m_anchor.y };
    for (const Case& c : cases) {
        cobb->BeginDrag(c.mode);
        RECT repaint {};
        cobb->Drag(cobb->m_dragMouse.x + 5, cobb->m_dragMouse.y + 7, nullptr, c.mode, repaint);
        const POINT got[]
            = { cobb->m_lineAEnd1, cobb->m_lineAEnd2, cobb->m_lineBEnd1, cobb->m_lineBEnd2 };
        const POINT want[] = { c.a1, c.a2, c.b1, c.b2 };
        // The index box goes with line A's centre, the value with the connecting line.
        const POINT index = cobb->GetIndexLabelPos();
        EXPECT_EQ(index.x - cobb->m_anchor.x, indexFromAnchor.x) << c.mode;
        EXPECT_EQ(index.y - cobb->m_anchor.y, indexFromAnchor.y) << c.mode;
        // A limit rather than an exact place: the value label has to stay within 11 pixels of the
        // middle between the two centres.
        EXPECT_LE(DistanceFromMiddle(cobb->GetValueLabelPos(), cobb->m_anchor, cobb->m_lineBCentre),
            11.0)
            << c.mode;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].x, want[i].x) << c.mode << " point " << i;
            EXPECT_EQ(got[i].y, want[i].y) << c.mode << " point " << i;
        }
        // The cases share one annotation, so each drag must be undone or the next would start from
        // moved lines.
        EXPECT_TRUE(cobb->RestoreState());
    }
}
