// Pointers: direction and size from a dragged tail, the outline's size on screen, the key
// table, the creation direction and the caption's place.
#include "annotations/PointerAnnotation.h"
#include "annotations/AnnotationList.h"
#include "support/PaintedTexts.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

namespace
{

CPointerAnnotation* MakePointer(CAnnotationList& list, int direction, int size)
{
    auto* pointer = static_cast<CPointerAnnotation*>(
        list.CreateAnnotation(kPointerAnnotation, 100, 100, 0xFF, 200, 200, list.m_orientation));
    pointer->m_direction = direction;
    pointer->m_size = size;
    return pointer;
}

} // namespace

TEST(PointerAnnotation, ADraggedTailGivesDirectionAndSize)
{
    struct Case {
        POINT tail; // the new tail offset from the tip, image pixels
        int direction, size;
    };
    const Case cases[] = {
        { { 0, 30 }, 0, 5 }, // 900 lies between 750 and 1300
        { { 12, 2 }, 2, 1 }, // horizontal wins; 148 between 90 and 160
        { { -20, -21 }, 5, 5 },
        { { 40, -45 }, 3, 7 },
        { { -3, 2 }, 7, 0 },
        { { -30, 8 }, 6, 5 },
        { { -10, 30 }, 0, 5 },
    };
    for (const Case& c : cases) {
        CAnnotationList list;
        CPointerAnnotation* pointer = MakePointer(list, 5, 3);
        pointer->SaveState();
        const POINT saved = pointer->OrientShape(CPointerAnnotation::OutlinePoint(5, 3, 5), 5);
        // The press on the tail, then a move that puts the tail at the case's offset.
        const POINT press { 100 + saved.x, 100 + saved.y };
        pointer->m_dragOrigin = press;
        RECT repaint {};
        pointer->Drag(100 + c.tail.x, 100 + c.tail.y, nullptr, kGrabPointerTail, repaint);
        EXPECT_EQ(pointer->m_direction, c.direction) << c.tail.x << "," << c.tail.y;
        EXPECT_EQ(pointer->m_size, c.size) << c.tail.x << "," << c.tail.y;
    }
}

TEST(PointerAnnotation, KeepsItsTableSizeWhenShownSmaller)
{
    struct Case {
        double scale;
        int length; // of the size-3 tail on screen, pointing down
    };
    for (const Case& c : { Case { 1.0, 20 }, Case { 0.5, 20 }, Case { 0.25, 20 }, Case { 2.0, 40 },
             Case { 0.05, 10 } }) {
        CAnnotationList list;
        list.SetOrientation(0, c.scale, c.scale, 0, 0);
        CPointerAnnotation* pointer = MakePointer(list, 0, 3);
        const POINT tail = pointer->ShapeToDisplay(
            pointer->OrientShape(CPointerAnnotation::OutlinePoint(0, 3, 5), 0));
        EXPECT_EQ(tail.x, 0) << c.scale;
        EXPECT_EQ(tail.y, c.length) << c.scale;
    }
}

TEST(PointerAnnotation, TurnsWithTheDisplay)
{
    // A tail pointing right in the image (direction 2) lies where the display puts the image's
    // right: down on a display turned a quarter clockwise, up on one turned the other way.
    struct Case {
        int orientation;
        POINT screen;
    };
    for (const Case& c : { Case { 0, { 20, 0 } }, Case { 1, { 0, 20 } }, Case { 3, { 0, -20 } },
             Case { 2, { -20, 0 } }, Case { 4, { -20, 0 } } }) {
        CAnnotationList list;
        list.SetOrientation(c.orientation, 1.0, 1.0, 0, 0);
        CPointerAnnotation* pointer = MakePointer(list, 2, 3);
        const POINT tail = pointer->ShapeToDisplay(
            pointer->OrientShape(CPointerAnnotation::OutlinePoint(2, 3, 5), 2));
        const POINT tip = list.ImageToDisplay(100, 100);
        const POINT end = list.ImageToDisplay(120, 100);
        EXPECT_EQ(tail.x, end.x - tip.x) << c.orientation;
        EXPECT_EQ(tail.y, end.y - tip.y) << c.orientation;
        EXPECT_EQ(tail.x, c.screen.x) << c.orientation;
        EXPECT_EQ(tail.y, c.screen.y) << c.orientation;
    }
}

TEST(PointerAnnotation, KeysTurnAndSizeTheTail)
{
    // Keys by screen direction code: 0 down, 1 down-right, 2 right ... 7 down-left.
    const POINT keys[8]
        = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 } };
    struct Case {
        int direction;
        int expected[8][2]; // direction and size after each key, from size 3
    };
    const Case cases[] = {
        // Tail to the right: the right key lengthens it, the left key shortens it, the keys
        // between turn it.
        { 2, { { 1, 3 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 3, 3 }, { 3, 2 }, { 2, 2 }, { 1, 2 } } },
        { 1, { { 1, 4 }, { 1, 4 }, { 1, 4 }, { 2, 4 }, { 2, 3 }, { 1, 2 }, { 0, 3 }, { 0, 4 } } },
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 8; ++k) {
            CAnnotationList list;
            CImageTile tile;
            tile.m_selectedHandle = kGrabPointerTail;
            CPointerAnnotation* pointer = MakePointer(list, c.direction, 3);
            RECT repaint {};
            pointer->MoveByScreenDelta(keys[k].x, keys[k].y, &tile, repaint);
            EXPECT_EQ(pointer->m_direction, c.expected[k][0]) << c.direction << " key " << k;
            EXPECT_EQ(pointer->m_size, c.expected[k][1]) << c.direction << " key " << k;
        }
    }
}

TEST(PointerAnnotation, SizeStaysWithinTheTables)
{
    CAnnotationList list;
    CImageTile tile;
    tile.m_selectedHandle = kGrabPointerTail;
    CPointerAnnotation* pointer = MakePointer(list, 0, 7);
    RECT repaint {};
    pointer->MoveByScreenDelta(0, 1, &tile, repaint);
    EXPECT_EQ(pointer->m_size, 7);
    pointer->m_size = 0;
    pointer->MoveByScreenDelta(0, -1, &tile, repaint);
    EXPECT_EQ(pointer->m_size, 0);
}

TEST(PointerAnnotation, ANewPointerPointsUpAndLeftOnScreen)
{
    struct Case {
        int orientation, direction;
    };
    for (const Case& c : { Case { 0, 5 }, Case { 1, 7 }, Case { 2, 1 }, Case { 3, 3 },
             Case { 4, 3 }, Case { 5, 1 }, Case { 6, 7 }, Case { 7, 5 } }) {
        CAnnotationList list;
        list.SetOrientation(c.orientation, 1.0, 1.0, 0, 0);
        auto* pointer = static_cast<CPointerAnnotation*>(
            list.CreateAnnotation(kPointerAnnotation, 100, 100, 0xFF, 900, 1300, c.orientation));
        EXPECT_EQ(pointer->m_direction, c.direction) << c.orientation;
        EXPECT_EQ(pointer->m_size, 4) << c.orientation; // 900 / 200
    }
    CAnnotationList list;
    auto* big = static_cast<CPointerAnnotation*>(
        list.CreateAnnotation(kPointerAnnotation, 10, 10, 0xFF, 3000, 2000, 0));
    EXPECT_EQ(big->m_size, 7);
}

TEST(PointerAnnotation, WithoutACaptionTheIndexBoxTakesItsPlace)
{
    CAnnotationList list;
    CPointerAnnotation* pointer = MakePointer(list, 5, 3);
    pointer->m_indexLabelOffset = pointer->m_valueLabelOffset = POINT {};
    pointer->m_text.clear();
    EXPECT_EQ(pointer->GetIndexLabelPos().x, pointer->GetValueLabelPos().x);
    EXPECT_EQ(pointer->GetIndexLabelPos().y, pointer->GetValueLabelPos().y);
    pointer->m_text = "Lesion";
    EXPECT_NE(pointer->GetIndexLabelPos().x, pointer->GetValueLabelPos().x);
}

TEST(PointerAnnotation, HitTestFindsTailThenTipThenShaft)
{
    CAnnotationList list;
    CPointerAnnotation* pointer = MakePointer(list, 0, 7); // tail 60 pixels below the tip
    pointer->m_showIndex = pointer->m_showValue = FALSE;
    struct Case {
        POINT at;
        int mode;
    };
    for (const Case& c :
        { Case { { 100, 161 }, kGrabPointerTail }, Case { { 101, 99 }, kGrabWhole },
            Case { { 102, 130 }, kGrabWhole }, Case { { 110, 130 }, kGrabNone } })
        EXPECT_EQ(pointer->HitTest(c.at.x, c.at.y, nullptr, FALSE, FALSE), c.mode)
            << c.at.x << "," << c.at.y;
    EXPECT_EQ(pointer->HitTest(0, 0, nullptr, FALSE, TRUE), kGrabPointerTail);
}

TEST(PointerAnnotation, OutOfTheImageWhenTheArrowMissesIt)
{
    CAnnotationList list;
    CImageTile tile;
    tile.m_imageWidth = tile.m_imageHeight = 200;
    CPointerAnnotation* pointer = MakePointer(list, 5, 7);
    EXPECT_EQ(pointer->EndDrag(&tile), kKeepAnnotation);
    pointer->m_anchor = POINT { 260, 260 }; // the tail reaches to (216, 216)
    EXPECT_EQ(pointer->EndDrag(&tile), kOutOfImage);
    pointer->m_anchor = POINT { 230, 230 }; // the tail reaches into the image
    EXPECT_EQ(pointer->EndDrag(&tile), kKeepAnnotation);
}

// A pointer's caption is kept in the code page and drawn as the user typed it.
TEST(PointerAnnotation, ACaptionWithAccentsIsDrawnAsTyped)
{
    CAnnotationList list;
    CPointerAnnotation* pointer = MakePointer(list, 0, 3);
    pointer->m_text = "Kyste 5 \xB5m \xE0 droite";
    pointer->m_showValue = TRUE;
    const QStringList drawn = CPaintedTexts::Of([&](QPainter& p) { pointer->Draw(&p, 1.0); });
    EXPECT_TRUE(drawn.contains(QString::fromUtf16(u"Kyste 5 \u00b5m \u00e0 droite")))
        << drawn.join(QLatin1Char('|')).toStdString();
}
