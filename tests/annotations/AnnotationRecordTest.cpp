// Annotation records inside an image state text: what is read writes back unchanged.
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{

// Put in front of records because the parser makes none until it has read these lines.
const char kView[] = "sized 512 512 1 6\nlight 400 40 0 0\n";

// Reads a text into a new list and writes it out again. Only the records come back, not the view
// lines, so expected texts never contain kView.
std::string Reread(const std::string& text, int orientation = 0)
{
    CAnnotationList list;
    // Set before Parse, because a short-form record takes its orientation from the list at the
    // moment it is made.
    list.m_orientation = orientation;
    list.Parse(text.c_str(), 512, 512, FALSE);
    return list.FormatAll(FALSE);
}

// Builds one text from literals and arrays such as kView, which could not be joined with + as
// plain pointers.
std::string Joined(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text.append(part);
    return text;
}

} // namespace

TEST(AnnotationRecords, StoredFormWritesBackByteIdentical)
{
    // An empty string in written means the record is refused and nothing is written, which is not
    // the same as null.
    struct Case {
        const char* record;
        const char* written; // null: the record itself
    };
    // Each record has the number, colour and points, then its own part after the bar. In free_x 17
    // the second of five vertices, (25, 20), lies on the straight edge from (20, 20) to (30, 20),
    // so it is dropped and the count becomes 4. Its tag point 7 7 becomes 0 0, which is (20, 20)
    // less 20 each way. In the texts + stands for a space and %2b for a plus sign.
    const Case cases[] = {
        { "ruler_x 1 00ffff 10 20 1 1 0 10 60 30 3 | 110 20 80.0+mm 0\n", nullptr },
        { "ruler_x 2 ff00ff 5 5 0 1 -5 -5 0 0 7 | 9 9 text%25%2b+x 1\n", nullptr },
        { "calib_x 3 0000ff 1 2 1 0 3 4 5 6 2 | 7 8 %3f+mm\n", nullptr },
        // No tick flag reads as 1.
        { "ruler_x 4 00ffff 1 1 1 1 0 0 0 0 0 | 2 2 1.0+pix\n",
            "ruler_x 4 00ffff 1 1 1 1 0 0 0 0 0 | 2 2 1.0+pix 1\n" },
        // The short form keeps the orientation the list had when it made the annotation.
        { "ruler 5 00ffff 1 1 1 1 0 0 0 0 | 2 2 a 0\n",
            "ruler_x 5 00ffff 1 1 1 1 0 0 0 0 6 | 2 2 a 0\n" },
        { "calib 6 00ffff 1 1 1 1 0 0 0 0 | 2 2 b\n",
            "calib_x 6 00ffff 1 1 1 1 0 0 0 0 6 | 2 2 b\n" },
        { "angle_x 11 00ff00 50 50 1 1 40 40 70 60 6 | 90 50 50 10 90.0+deg\n", nullptr },
        { "cobangle_x 12 00ff00 50 50 1 1 40 40 60 75 6 | 50 100 30 50 65 74 60.0+deg\n", nullptr },
        { "oval_x 13 00ff00 100 100 1 1 80 90 100 115 1 | 20 10 628.3+pix\n", nullptr },
        { "houns_x 14 00ff00 100 100 1 1 80 90 100 115 2 | 5 5 700.0 700.000000\n", nullptr },
        { "houns_x 15 00ff00 100 100 1 1 80 90 100 115 0 | 5 5 %2d3.0 -3.250000\n", nullptr },
        // The tag point is placed from the first vertex: 20 up and left of (20, 20).
        { "free_x 16 00ff00 0 0 1 1 5 15 15 31 0 | 4 20 20 30 20 30 30 20 30 81.0+pix\n", nullptr },
        { "free_x 17 00ff00 7 7 1 1 5 15 15 31 0 | 5 20 20 25 20 30 20 30 30 20 30 a\n",
            "free_x 17 00ff00 0 0 1 1 5 15 15 31 0 | 4 20 20 30 20 30 30 20 30 a\n" },
        { "pointer_x 18 00ff00 100 100 1 1 80 80 70 70 3 | 5 3 Look+here\n", nullptr },
        { "pointer_x 19 00ff00 100 100 1 1 80 80 70 70 6 | 0 7 \n", nullptr },
        { "text_x 20 0000ff 10 20 1 0 0 10 10 20 6 | 6 Hello+world%21+50%25\n", nullptr },
        // The text's own orientation value replaces the header's.
        { "text_x 21 0000ff 10 20 1 0 0 10 10 20 2 | 5 x\n",
            "text_x 21 0000ff 10 20 1 0 0 10 10 20 5 | 5 x\n" },
        // Short forms of every kind.
        { "angle 22 00ff00 50 50 1 1 40 40 70 60 | 90 50 50 10 a\n",
            "angle_x 22 00ff00 50 50 1 1 40 40 70 60 6 | 90 50 50 10 a\n" },
        { "oval 23 00ff00 100 100 1 1 80 90 100 115 | 20 10 b\n",
            "oval_x 23 00ff00 100 100 1 1 80 90 100 115 6 | 20 10 b\n" },
        { "houns 24 00ff00 100 100 1 1 80 90 100 115 | 5 5 c 1.5\n",
            "houns_x 24 00ff00 100 100 1 1 80 90 100 115 6 | 5 5 c 1.500000\n" },
        { "text 25 00ff00 1 2 1 1 3 4 5 6 | 6 d\n", "text_x 25 00ff00 1 2 1 1 3 4 5 6 6 | 6 d\n" },
        { "pointer 26 00ff00 100 100 1 1 80 80 70 70 | 1 2 e\n",
            "pointer_x 26 00ff00 100 100 1 1 80 80 70 70 6 | 1 2 e\n" },
        { "free 27 00ff00 0 0 1 1 5 15 15 31 | 4 20 20 30 20 30 30 20 30 f\n",
            "free_x 27 00ff00 0 0 1 1 5 15 15 31 6 | 4 20 20 30 20 30 30 20 30 f\n" },
        // Refused: a pointer outside the outline tables, free-hand counts that the pairs on the
        // line do not bear out, a region without its value, a text without its text.
        { "pointer_x 28 00ff00 1 1 1 1 0 0 0 0 0 | 8 3 x\n", "" },
        { "pointer_x 29 00ff00 1 1 1 1 0 0 0 0 0 | 5 -1 x\n", "" },
        { "pointer_x 30 00ff00 1 1 1 1 0 0 0 0 0 | -1 3 x\n", "" },
        { "free_x 31 00ff00 1 1 1 1 0 0 0 0 0 | 3 1 1 2 2 x\n", "" },
        { "free_x 32 00ff00 1 1 1 1 0 0 0 0 0 | -1 x\n", "" },
        { "free_x 33 00ff00 1 1 1 1 0 0 0 0 0 | 99999999999 1 1 x\n", "" },
        { "houns_x 34 00ff00 1 1 1 1 0 0 0 0 0 | 5 5 700.0\n", "" },
        { "text_x 35 00ff00 1 1 1 1 0 0 0 0 0 | 3\n", "" },
        { "angle_x 36 00ff00 1 1 1 1 0 0 0 0 0 | 1 2 3 4\n", "" },
        { "cobangle_x 37 00ff00 1 1 1 1 0 0 0 0 0 | 1 2 3 4 5\n", "" },
        // Not annotations, or skipped: nothing is made.
        { "cobangle 7 00ffff 1 1 1 1 0 0 0 0 | 1 2 3 4 5 6 c\n", "" },
        { "fignr 3\n", "" },
        { "midrate 0.5 0.5\n", "" },
        // Malformed: no separator, missing end point, missing text.
        { "ruler_x 8 00ffff 1 1 1 1 0 0 0 0 0 2 2 a 0\n", "" },
        { "ruler_x 9 00ffff 1 1 1 1 0 0 0 0 0 |\n", "" },
        { "calib_x 10 00ffff 1 1 1 1 0 0 0 0 0 | 2 2\n", "" },
    };
    for (const Case& c : cases) {
        const std::string expected = c.written ? c.written : c.record;
        // The orientation 6 passed here is the value that turns up in every converted short form.
        // Long forms carry their own, such as the 3 in ruler_x 1, and must not pick up the 6.
        EXPECT_EQ(Reread(Joined({ kView, c.record }), 6), expected) << c.record;
    }
}

TEST(AnnotationRecords, RecordsBeforeTheViewLinesMakeNothing)
{
    // The ruler is well formed and would be read after the view lines. Coming first, it is skipped
    // for good, not kept until they arrive.
    EXPECT_EQ(
        Reread("ruler_x 1 00ffff 1 1 1 1 0 0 0 0 0 | 2 2 a 0\nsized 1 1 1 0\nlight 1 1 0 0\n"), "");
}

TEST(AnnotationRecords, RoundTripUnderADecimalCommaLocale)
{
    // Declared first, so that reading, writing and measuring below all happen while the decimal
    // comma is in force.
    DecimalCommaLocale locale;
    // Without such a locale the checks would pass and prove nothing, so the test is reported as
    // skipped.
    if (!locale.Active())
        GTEST_SKIP() << "no decimal-comma locale";
    const std::string text = Joined({ "sized 512 512 1 0\npixel 0.5 0.25\nlight 400 40 0 0\n",
        "ruler_x 1 00ffff 10 20 1 1 0 10 60 30 3 | 110 20 80.0+mm 0\n" });
    // The text 80.0 mm comes back as stored, though the spacing would give another length: reading
    // and writing do not measure again.
    EXPECT_EQ(Reread(text), "ruler_x 1 00ffff 10 20 1 1 0 10 60 30 3 | 110 20 80.0+mm 0\n");
    CAnnotationList list;
    list.Parse(text.c_str(), 512, 512, TRUE);
    // Stops the test here if the ruler was not read, since the next lines use GetAt(0) without a
    // null check.
    ASSERT_EQ(list.GetCount(), 1);
    // Remeasured with the state's spacing: 100 pixels of 0.5 mm, with a full stop.
    list.GetAt(0)->UpdateMeasurement();
    // The ruler runs level from x 10 to x 110, so only the x spacing of 0.5 counts and the 0.25
    // plays no part. The stored 80.0 is replaced.
    EXPECT_EQ(list.GetAt(0)->m_text, "50.0 mm");
}

TEST(AnnotationRecords, ComparisonFormOfAMovedRulerDiffersOnlyInItsPoints)
{
    CAnnotationList list;
    list.Parse("sized 512 512 1 0\nlight 1 1 0 0\n"
               "ruler_x 1 00ffff 10 20 1 1 0 10 60 30 0 | 110 20 100.0+pix 1\n",
        512, 512, TRUE);
    // TRUE asks for the comparison form, in which the label places do not follow the ruler through
    // the image. The index label at (0, 10) is 10 up and left of the start (10, 20), and reads -10
    // -10.
    const std::string before = list.FormatAll(TRUE);
    auto* ruler = static_cast<CRulerAnnotation*>(list.GetAt(0));
    ruler->SaveState();
    ruler->BeginDrag(kGrabWhole);
    RECT repaint {};
    // Drag takes display coordinates, so the ruler's start is mapped first and the step added to
    // that.
    const POINT from = list.ImageToDisplay(10, 20);
    ruler->Drag(from.x + 7, from.y + 3, nullptr, kGrabWhole, repaint);
    const std::string after = list.FormatAll(TRUE);
    EXPECT_EQ(before, "ruler_x 1 00ffff 10 20 1 1 -10 -10 0 0 0 | 110 20 100.0+pix 1\n");
    // Both ends move by (7, 3): (10, 20) to (17, 23) and (110, 20) to (117, 23). The length is
    // unchanged, so the measured text is too, and the label values match those written before the
    // drag.
    EXPECT_EQ(after, "ruler_x 1 00ffff 17 23 1 1 -10 -10 0 0 0 | 117 23 100.0+pix 1\n");
    // The stored form moves the labels with it.
    EXPECT_EQ(
        list.FormatAll(FALSE), "ruler_x 1 00ffff 17 23 1 1 7 13 67 33 0 | 117 23 100.0+pix 1\n");
}

TEST(AnnotationRecords, ConvertRecordsGivesTheComparisonForm)
{
    CAnnotationList list;
    // Only the one good ruler comes out. The figure line, the short cobangle and the broken ruler
    // are left out without spoiling the rest, and the text needs no light line here.
    const std::string converted = list.ConvertRecords(
        "sized 1 1 1 0\nruler_x 1 00ffff 10 20 1 1 0 10 60 30 0 | 110 20 a 1\nfignr 2\n"
        "cobangle 7 00ffff 1 1 1 1 0 0 0 0 | 1 2 3 4 5 6 c\nruler_x broken\n");
    EXPECT_EQ(converted, "ruler_x 1 00ffff 10 20 1 1 -10 -10 0 0 0 | 110 20 a 1\n");
    // The conversion hands back text only and leaves no annotations in the list it is called on.
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(AnnotationRecords, UpdateRecordNeedsTheTypesKeyword)
{
    CAnnotationList list;
    // Both rulers have their anchor at x 1, so a 5 seen later can only come from an update.
    list.Parse(Joined({ kView,
                          "ruler_x 1 00ffff 1 1 1 1 0 0 0 0 0 | 2 2 a 1\n"
                          "ruler_x 2 00ffff 1 1 1 1 0 0 0 0 0 | 2 2 b 1\n" })
                   .c_str(),
        512, 512, TRUE);
    // The annotation at index 0 is a ruler, so a calib_x record is refused as a whole, even though
    // its number matches and its fields are well formed.
    list.UpdateAnnotation(0, "calib_x 1 00ffff 5 5 1 1 0 0 0 0 0 | 9 9 x\n");
    EXPECT_EQ(list.GetAt(0)->m_anchor.x, 1);
    // A new number re-sorts the list.
    list.UpdateAnnotation(0, "ruler_x 3 00ffff 5 5 1 1 0 0 0 0 0 | 9 9 x 0\n");
    EXPECT_EQ(list.GetAt(0)->m_id, 2);
    EXPECT_EQ(list.GetAt(1)->m_id, 3);
    // The new x of 5 shows that the updated content moved along with its number.
    EXPECT_EQ(list.GetAt(1)->m_anchor.x, 5);
}

TEST(AnnotationRecords, ARecordEndsAtItsLine)
{
    // A pointer without a caption and a region without its value leave the next line alone.
    const std::string text = Joined({ kView,
        "pointer_x 1 00ff00 100 100 1 1 80 80 70 70 6 | 5 3\n"
        "houns_x 2 00ff00 100 100 1 1 80 90 100 115 6 | 5 5 700.0\n"
        "free_x 3 00ff00 1 1 1 1 0 0 0 0 6 | 2 1 1 2\n"
        "text_x 4 0000ff 10 20 1 0 0 10 10 20 6 | 6 next\n" });
    // The pointer is kept with an empty caption, hence the space at the end of its line. The
    // region lacks its value, and the free-hand record gives three of the four coordinates its
    // count of 2 calls for, so both are dropped. Had either read on past its line end, it would
    // have eaten into the next record and the last text would be lost.
    EXPECT_EQ(Reread(text, 6),
        "pointer_x 1 00ff00 100 100 1 1 80 80 70 70 6 | 5 3 \n"
        "text_x 4 0000ff 10 20 1 0 0 10 10 20 6 | 6 next\n");
}
