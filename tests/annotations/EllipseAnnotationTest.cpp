// Ellipse regions: the oval's area, the frame handles under every display orientation, the
// outline hit test and the end of a drag.
#include "annotations/EllipseAnnotation.h"
#include "annotations/AnnotationList.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// The type has to be one for which the list creates a CEllipseAnnotation, because the cast is
// unchecked. The axes are written straight into the member, so UpdateMeasurement must run
// afterwards to bring the text in line with them.
CEllipseAnnotation* MakeEllipse(CAnnotationList& list, int type, POINT centre, SIZE axes)
{
    auto* ellipse = static_cast<CEllipseAnnotation*>(
        list.CreateAnnotation(type, centre.x, centre.y, 0xFF, 200, 200, list.m_orientation));
    ellipse->m_halfAxes = axes;
    ellipse->UpdateMeasurement();
    return ellipse;
}

} // namespace

TEST(OvalAnnotation, ShowsItsArea)
{
    struct Case {
        SIZE axes;
        double spacing;
        const char* text;
    };
    const Case cases[] = {
        { { 10, 5 }, 0.5, "39.3 mm2" }, // pi x 50 x 0.25
        { { 10, 5 }, 0.8, "100.5 mm2" }, // pi x 50 x 0.64
        { { 10, 5 }, 0, "157.1 pix" },
        { { 0, 5 }, 0.5, "0.0 mm2" },
    };
    for (const Case& c : cases) {
        CAnnotationList list;
        // A spacing of 0 stands for an unknown pixel size, and the area then stays in pixels: pi x
        // 10 x 5 = 157.1. A zero half-axis with a known spacing still gets a text with its unit.
        list.m_pixelSpacingX = list.m_pixelSpacingY = c.spacing;
        EXPECT_EQ(MakeEllipse(list, kOvalAnnotation, { 50, 50 }, c.axes)->m_text, c.text)
            << c.axes.cx << " " << c.spacing;
    }
}

TEST(EllipseAnnotation, OnlyClickedTheOvalIsEmptyTheMeanRegionStays)
{
    CAnnotationList list;
    CImageTile image;
    image.m_imageWidth = image.m_imageHeight = 200;
    CAnnotation* oval = list.CreateAnnotation(kOvalAnnotation, 50, 50, 0xFF, 200, 200, 0);
    // The last argument marks the press that creates a region. No Drag follows, so both regions
    // end as a bare click, which leaves the oval empty but not the other type.
    oval->HitTest(0, 0, nullptr, FALSE, TRUE);
    EXPECT_EQ(oval->EndDrag(&image), kEmptyAnnotation);
    CAnnotation* region = list.CreateAnnotation(kHounsfieldAnnotation, 50, 50, 0xFF, 200, 200, 0);
    region->HitTest(0, 0, nullptr, FALSE, TRUE);
    EXPECT_FALSE(region->IsEmpty());
    EXPECT_EQ(region->EndDrag(&image), kKeepAnnotation);
}

TEST(EllipseAnnotation, OffTheImageOnlyWhenTheEllipseMissesIt)
{
    CAnnotationList list;
    CImageTile image;
    image.m_imageWidth = image.m_imageHeight = 200;
    struct Case {
        POINT centre;
        SIZE axes;
        int result;
    };
    // With a half-axis of 10, a centre at x = -8 still reaches x = 2, while one at -12 reaches
    // only -2. From (205, 205) the image corner is about 7 pixels away, inside the circle of 10;
    // from (210, 210) it is about 14 away.
    for (const Case& c : { Case { { 100, 100 }, { 10, 5 }, kKeepAnnotation },
             Case { { -8, 100 }, { 10, 5 }, kKeepAnnotation },
             Case { { -12, 100 }, { 10, 5 }, kOutOfImage },
             Case { { 205, 205 }, { 10, 10 }, kKeepAnnotation },
             Case { { 210, 210 }, { 10, 10 }, kOutOfImage } }) {
        CEllipseAnnotation* oval = MakeEllipse(list, kOvalAnnotation, c.centre, c.axes);
        EXPECT_EQ(oval->EndDrag(&image), c.result) << c.centre.x << "," << c.centre.y;
    }
}

// Each frame handle dragged outward on the screen enlarges the half-axis that lies along the
// screen direction of the drag, whatever the display orientation.
TEST(EllipseAnnotation, FrameHandlesFollowTheScreen)
{
    struct Handle {
        int mode;
        int dx, dy; // outward on the screen
    };
    const Handle handles[] = { { 10, 0, -1 }, { 15, 0, 1 }, { 12, -1, 0 }, { 13, 1, 0 } };
    for (int o = 0; o < 8; ++o) {
        for (const Handle& h : handles) {
            CAnnotationList list;
            list.m_imageWidth = list.m_imageHeight = 200;
            list.SetOrientation(o, 1.0, 1.0, 0, 0);
            CEllipseAnnotation* oval = MakeEllipse(list, kOvalAnnotation, { 100, 100 }, { 20, 10 });
            oval->SaveState();
            // The press on the handle, then 6 display pixels outward.
            const POINT centre = list.ImageToDisplay(100, 100);
            // The press is placed at the centre, not on the handle. This works because the resize
            // follows the distance from m_dragOrigin: 6 pixels outward turn 20 into 26 or 10 into
            // 16.
            const POINT press { centre.x, centre.y };
            oval->m_dragOrigin = oval->FromView(press, nullptr);
            RECT repaint {};
            oval->Drag(press.x + 6 * h.dx, press.y + 6 * h.dy, nullptr, h.mode, repaint);
            // The image axis that is horizontal on the screen is x for even codes.
            const bool screenHorizontalIsX = (o & 1) == 0;
            // True when the drag runs along the image's x axis. For orientation 1 and handle 13
            // the drag is horizontal, but x is vertical on the screen, so this is false and the y
            // half-axis grows from 10 to 16.
            const bool alongX = (h.dx != 0) == screenHorizontalIsX;
            EXPECT_EQ(oval->m_halfAxes.cx, alongX ? 26 : 20) << "o " << o << " handle " << h.mode;
            EXPECT_EQ(oval->m_halfAxes.cy, alongX ? 10 : 16) << "o " << o << " handle " << h.mode;
            // A corner changes both.
            oval->Drag(press.x + 6, press.y + 6, nullptr, kGrabFrameBottomRight, repaint);
            EXPECT_NE(oval->m_halfAxes.cx, 20) << o;
            EXPECT_NE(oval->m_halfAxes.cy, 10) << o;
        }
    }
}

TEST(EllipseAnnotation, DraggingPastTheCentreMirrors)
{
    CAnnotationList list;
    CEllipseAnnotation* oval = MakeEllipse(list, kOvalAnnotation, { 100, 100 }, { 20, 10 });
    oval->BeginDrag(kGrabWhole);
    // The pointer goes from 120 to 90, so the half-axis becomes 20 - 30 = -10 and is kept as 10.
    // The centre stays put, and the area is pi x 10 x 10 = 314.2. The mode given to Drag, 13,
    // decides what is resized, not the one given to BeginDrag.
    oval->m_dragOrigin = POINT { 120, 100 };
    RECT repaint {};
    oval->Drag(90, 100, nullptr, 13, repaint);
    EXPECT_EQ(oval->m_halfAxes.cx, 10);
    EXPECT_EQ(oval->m_anchor.x, 100);
    EXPECT_EQ(oval->m_text, "314.2 pix");
}

TEST(EllipseAnnotation, OutlineIsHitTheInsideIsNot)
{
    CAnnotationList list;
    CEllipseAnnotation* oval = MakeEllipse(list, kOvalAnnotation, { 100, 100 }, { 40, 20 });
    // Hidden labels cannot take a hit, so the modes below come from the outline and its frame
    // alone.
    oval->m_showIndex = oval->m_showValue = FALSE;
    struct Case {
        POINT at;
        int mode;
    };
    // The right handle is at (140, 100), so 138 and 141 both hit it. At x = 110 the outline runs
    // at about y = 80.6, which puts (110, 82) within reach, while (100, 76) is 4 pixels above the
    // top handle and misses.
    for (const Case& c : { Case { { 100, 100 }, kGrabNone }, Case { { 141, 100 }, 13 },
             Case { { 130, 100 }, kGrabNone }, Case { { 138, 100 }, 13 },
             Case { { 110, 82 }, kGrabWhole }, Case { { 100, 76 }, kGrabNone },
             Case { { 60, 80 }, 9 }, Case { { 141, 121 }, 16 }, Case { { 100, 120 }, 15 } })
        EXPECT_EQ(oval->HitTest(c.at.x, c.at.y, nullptr, FALSE, FALSE), c.mode)
            << c.at.x << "," << c.at.y;
    // On a creating press the position does not matter: (0, 0) is far from the oval, yet the
    // bottom right corner is grabbed, so the first drag sizes the region.
    EXPECT_EQ(oval->HitTest(0, 0, nullptr, FALSE, TRUE), kGrabFrameBottomRight);
}

TEST(EllipseAnnotation, LabelsSitLeftAndBelowOnScreen)
{
    for (int o = 0; o < 8; ++o) {
        CAnnotationList list;
        list.m_imageWidth = list.m_imageHeight = 200;
        list.SetOrientation(o, 1.0, 1.0, 0, 0);
        CEllipseAnnotation* oval = MakeEllipse(list, kOvalAnnotation, { 100, 100 }, { 20, 10 });
        // Zero offsets leave the labels at their default places, which are the ones under test.
        oval->m_indexLabelOffset = oval->m_valueLabelOffset = POINT {};
        const POINT c = list.ImageToDisplay(100, 100);
        const POINT index = oval->GetIndexLabelPos();
        const POINT value = oval->GetValueLabelPos();
        const POINT shownIndex = list.ImageToDisplay(index.x, index.y);
        const POINT shownValue = list.ImageToDisplay(value.x, value.y);
        // These are half extents on the screen. Odd orientations swap the axes, so for code 1 the
        // index sits 10 left of the centre and the value 20 + 10 below it.
        const int screenWidth = (o & 1) ? 10 : 20;
        const int screenHeight = (o & 1) ? 20 : 10;
        EXPECT_EQ(shownIndex.x, c.x - screenWidth) << o;
        EXPECT_EQ(shownIndex.y, c.y) << o;
        EXPECT_EQ(shownValue.x, c.x) << o;
        EXPECT_EQ(shownValue.y, c.y + screenHeight + 10) << o;
    }
}
