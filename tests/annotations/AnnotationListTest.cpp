// The annotation list: numbers, order, the image-to-display mapping and removal.
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Collects the numbers in list order, so one comparison checks both which numbers exist and how
// they are sorted.
std::vector<int> Numbers(const CAnnotationList& list)
{
    std::vector<int> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetAt(i)->m_id);
    return ids;
}

// All annotations get the same place, since these tests look only at numbers, order and selection.
CAnnotation* Add(CAnnotationList& list, int type = kRulerAnnotation)
{
    return list.CreateAnnotation(type, 10, 10, 0xFF, 100, 100, 0);
}

} // namespace

TEST(AnnotationList, NewNumbersFillTheFirstGap)
{
    CAnnotationList list;
    for (int i = 0; i < 4; ++i)
        Add(list);
    // RemoveAt takes an index, not a number: index 2 holds number 3.
    list.RemoveAt(2); // numbers 1, 2, 4
    EXPECT_EQ(Add(list)->m_id, 3);
    EXPECT_EQ(Numbers(list), (std::vector<int> { 1, 2, 3, 4 }));
    // With 1 to 4 all taken there is no gap, so the next number is one past the highest.
    EXPECT_EQ(Add(list)->m_id, 5);
    list.RemoveAt(0);
    CAnnotation* first = Add(list);
    EXPECT_EQ(first->m_id, 1);
    // The new number 1 stands at the front although it was added last: a new annotation is put in
    // by number, not appended.
    EXPECT_EQ(list.GetAt(0), first);
}

TEST(AnnotationList, RecordsAreSortedByNumber)
{
    CAnnotationList list;
    // The numbers come as 5, 2, 9 in the text, so the order has to come from sorting. The sized
    // and light lines lead because records ahead of them make nothing.
    list.Parse("sized 100 100 1 0\nlight 1 1 0 0\n"
               "ruler_x 5 ff 1 1 1 1 0 0 0 0 0 | 2 2 a 1\n"
               "calib_x 2 ff 1 1 1 1 0 0 0 0 0 | 2 2 b\n"
               "ruler_x 9 ff 1 1 1 1 0 0 0 0 0 | 2 2 c 1\n",
        100, 100, FALSE);
    EXPECT_EQ(Numbers(list), (std::vector<int> { 2, 5, 9 }));
    // TRUE narrows both HasAnnotations and RemoveAll to the calibration ruler, here number 2. The
    // two plain rulers survive the removal and are still seen with FALSE.
    EXPECT_TRUE(list.HasAnnotations(TRUE));
    list.RemoveAll(TRUE);
    EXPECT_EQ(Numbers(list), (std::vector<int> { 5, 9 }));
    EXPECT_FALSE(list.HasAnnotations(TRUE));
    EXPECT_TRUE(list.HasAnnotations(FALSE));
}

TEST(AnnotationList, UnknownTypesAndIndicesDoNothing)
{
    CAnnotationList list;
    // 1 and 13 lie just outside the types 2 to 12 that annotations report, so both ends of the
    // range are tried.
    EXPECT_EQ(list.CreateAnnotation(1, 0, 0, 0, 10, 10, 0), nullptr);
    EXPECT_EQ(list.CreateAnnotation(13, 0, 0, 0, 10, 10, 0), nullptr);
    Add(list);
    // With one entry only index 0 is valid, so 1 is the first index past the end and -1 the last
    // before the start.
    list.RemoveAt(1);
    list.RemoveAt(-1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(1), nullptr);
    // A type has no null, so a bad index gives -1, which matches no kind.
    EXPECT_EQ(list.GetTypeAt(5), -1);
    EXPECT_EQ(list.SelectAt(3), nullptr);
}

TEST(AnnotationList, SelectingOneDeselectsTheOthers)
{
    CAnnotationList list;
    CAnnotation* a = Add(list);
    CAnnotation* b = Add(list);
    list.SelectAt(0);
    list.SelectAt(1);
    EXPECT_FALSE(a->m_selected);
    EXPECT_TRUE(b->m_selected);
    // An index outside the list still clears the old selection, which makes -1 a way to select
    // nothing.
    list.SelectAt(-1);
    EXPECT_FALSE(b->m_selected);
}

TEST(AnnotationList, ImageAndDisplayPointsMapBothWays)
{
    CAnnotationList list;
    // The mapping needs the image size: a turned or mirrored axis is counted back from the far
    // edge.
    list.m_imageWidth = 100;
    list.m_imageHeight = 200;
    // Orientation 1 at scale 1: a quarter turn clockwise.
    list.SetOrientation(1, 1.0, 1.0, 0, 0);
    // In a clockwise quarter turn the display x runs back along the image height, 200 - 20 = 180,
    // and the display y is the image x, 10.
    const POINT d = list.ImageToDisplay(10, 20);
    EXPECT_EQ(d.x, 180);
    EXPECT_EQ(d.y, 10);
    for (int code = 0; code < 8; ++code) {
        // Unequal scales and offsets make a swapped axis or a mixed-up offset show. Both scales
        // are whole numbers, so the way to the display loses no fraction and the way back must be
        // exact.
        list.SetOrientation(code, 2.0, 3.0, 5, 7);
        const POINT shown = list.ImageToDisplay(10, 20);
        const POINT back = list.DisplayToImage(shown.x, shown.y);
        EXPECT_EQ(back.x, 10) << code;
        EXPECT_EQ(back.y, 20) << code;
    }
}

TEST(AnnotationList, DisplaySizeFollowsTheScale)
{
    CAnnotationList list;
    list.m_imageWidth = 100;
    list.m_imageHeight = 200;
    // The scales belong to the image axes, not the display's. In a quarter turn the image height,
    // scaled by 0.5, becomes the display width.
    list.SetOrientation(1, 2.0, 0.5, 0, 0);
    EXPECT_EQ(list.m_displayWidth, 100); // 0.5 x 200
    EXPECT_EQ(list.m_displayHeight, 200); // 2 x 100
    // The same swap backwards: 400 wide over 200 image rows gives a y scale of 2, and 300 high
    // over 100 image columns gives an x scale of 3.
    list.SetDisplaySize(400, 300);
    EXPECT_DOUBLE_EQ(list.m_scaleX, 3.0);
    EXPECT_DOUBLE_EQ(list.m_scaleY, 2.0);
}

TEST(AnnotationList, IndexLabelStartsUpAndLeftOnTheDisplay)
{
    CAnnotationList list;
    // Orientation 2 is a half turn, so 10 up and left on the display is 10 right and down in the
    // image: (50, 50) gives (60, 60).
    CAnnotation* a = list.CreateAnnotation(kRulerAnnotation, 50, 50, 0, 100, 100, 2);
    const POINT label = a->GetIndexLabelPos();
    EXPECT_EQ(label.x, 60);
    EXPECT_EQ(label.y, 60);
}

TEST(AnnotationList, ViewStateLinesAreCarried)
{
    CAnnotationList list;
    // A sized line alone is not enough for Parse to report success; the next text also has a light
    // line and succeeds.
    EXPECT_FALSE(list.Parse("sized 10 10 1 0\n", 10, 10, FALSE));
    EXPECT_TRUE(list.Parse("light 300 40 1 0\nroi y 1 2 3 4\nsetname Lung\n"
                           "patient_orientation 65280 LFAX%20 P\npixel 0.5 0.25\n",
        10, 10, FALSE));
    EXPECT_EQ(list.m_window, 300);
    EXPECT_TRUE(list.m_invert);
    EXPECT_TRUE(list.m_roiShown);
    EXPECT_EQ(list.m_roiRect[3], 4);
    EXPECT_EQ(list.m_presetName, "Lung");
    // Letters longer than three are cut.
    EXPECT_EQ(list.m_patientRow, "LFA");
    EXPECT_EQ(list.m_patientColumn, "P");
    EXPECT_DOUBLE_EQ(list.m_pixelSpacingY, 0.25);
}

TEST(AnnotationList, MakesEveryKindAndNothingForAnUnknownType)
{
    struct Case {
        int type;
        int reported; // the numbered label is a text
    };
    // The second number is what GetType gives back, which need not be the type asked for:
    // kNumberAnnotation and kTextAnnotation both report 9.
    const Case cases[] = { { kRulerAnnotation, 2 }, { kAngleAnnotation, 3 },
        { kCobbAngleAnnotation, 4 }, { kHounsfieldAnnotation, 5 }, { kOvalAnnotation, 6 },
        { kFreehandAnnotation, 7 }, { kPointerAnnotation, 8 }, { kTextAnnotation, 9 },
        { kNumberAnnotation, 9 }, { kSpineLabelAnnotation, 11 }, { kCalibrationAnnotation, 12 } };
    CAnnotationList list;
    for (const Case& c : cases) {
        CAnnotation* a = list.CreateAnnotation(c.type, 10, 10, 0xFF, 100, 100, 0);
        ASSERT_NE(a, nullptr) << c.type;
        EXPECT_EQ(a->GetType(), c.reported);
    }
    EXPECT_EQ(list.CreateAnnotation(13, 10, 10, 0xFF, 100, 100, 0), nullptr);
    // One for each row of the table, so the refused type 13 left no entry behind.
    EXPECT_EQ(list.GetCount(), 11);
}
