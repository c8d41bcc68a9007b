// The integer edits of the print dialogs and settings pages: what a text reads as, how a range
// corrects the text, and the steps of the arrows.
#include "settings/IntRangeEdit.h"
#include "settings/IntEdit.h"

#include <gtest/gtest.h>

#include <climits>

TEST(CIntRangeEdit, SetRangeClampsAPresentTextAndLeavesAnEmptyOne)
{
    struct Case {
        const char* before;
        int minimum, maximum, limit;
        const char* after;
        int value; // read afterwards
        const char* read; // the text after that read
        int maxLength;
    };
    const int noLimit = QLineEdit().maxLength();
    const Case cases[] = {
        { "20", 5, 15, 2, "15", 15, "15", 2 },
        { "", 5, 15, 2, "", 5, "5", 2 },
        { "7", 5, 15, 2, "7", 7, "7", 2 },
        { "1", 5, 15, 2, "5", 5, "5", 2 },
        // The larger is the maximum, the minimum stays: one value only.
        { "4", 10, 3, 0, "10", 10, "10", noLimit },
        { "", 10, 3, 0, "", 10, "10", noLimit },
        // A text without a leading number reads as the minimum.
        { "x9", 5, 15, 0, "5", 5, "5", noLimit },
        { " 12a", 5, 15, 0, "12", 12, "12", noLimit },
        { "-3", -5, 5, 0, "-3", -3, "-3", noLimit },
        { "99999999999", 1, 8, 3, "8", 8, "8", 3 },
    };
    for (const Case& c : cases) {
        CIntRangeEdit edit;
        edit.setText(c.before);
        edit.SetRange(c.minimum, c.maximum, c.limit);
        EXPECT_EQ(edit.text().toStdString(), c.after) << c.before;
        EXPECT_EQ(edit.maxLength(), c.maxLength) << c.before;
        EXPECT_EQ(edit.GetValue(), c.value) << c.before;
        EXPECT_EQ(edit.text().toStdString(), c.read) << c.before;
        EXPECT_LE(edit.GetMinimum(), edit.GetMaximum());
        EXPECT_EQ(edit.GetDefaultValue(), edit.GetMinimum());
    }
}

TEST(CIntRangeEdit, StepsAndSetsStayInTheRange)
{
    struct Case {
        const char* text;
        int step;
        const char* after;
    };
    const Case cases[] = {
        { "", 1, "1" }, // an empty edit takes the minimum, not minimum + 1
        { "", -1, "1" },
        { "3", 1, "4" },
        { "8", 1, "8" },
        { "1", -1, "1" },
        { "5", -10, "1" },
        { "junk", 2, "3" },
        { "2147483647", 1, "8" },
    };
    for (const Case& c : cases) {
        CIntRangeEdit edit;
        edit.SetRange(1, 8, 3);
        edit.setText(c.text);
        edit.AddValue(c.step);
        EXPECT_EQ(edit.text().toStdString(), c.after) << c.text << " " << c.step;
    }
    CIntRangeEdit edit;
    edit.SetRange(1, 8, 3);
    for (const auto& [value, shown] : { std::pair { 0, "1" }, { 9, "8" }, { 4, "4" } }) {
        edit.SetValue(value);
        EXPECT_EQ(edit.text().toStdString(), shown);
    }
}

TEST(CIntEdit, ReadsItsDefaultForNoNumberAndAddsWithoutBounds)
{
    struct Case {
        const char* text;
        int value;
        bool present;
    };
    const Case cases[] = {
        { "", 0, false },
        { "abc", 0, true },
        { "41", 41, true },
        { "-7x", -7, true },
        { "99999999999", INT_MAX, true },
        { "-99999999999", INT_MIN, true },
    };
    for (const Case& c : cases) {
        CIntEdit edit;
        edit.setText(c.text);
        EXPECT_EQ(edit.GetValue(), c.value) << c.text;
        int read = 123;
        EXPECT_EQ(edit.TryGetValue(read), c.present) << c.text;
        EXPECT_EQ(read, c.present ? c.value : 123) << c.text;
        // Reading never rewrites the text of an edit without a range.
        EXPECT_EQ(edit.text().toStdString(), c.text);
    }
    CIntEdit edit;
    edit.AddValue(1000);
    EXPECT_EQ(edit.text(), "1000");
    edit.AddValue(-3000);
    EXPECT_EQ(edit.text(), "-2000");
    edit.setText(QString::number(INT_MAX));
    edit.AddValue(5);
    EXPECT_EQ(edit.text(), QString::number(INT_MAX));
}

// A range edit read through its base still corrects its text: the operations are virtual.
TEST(CIntRangeEdit, ReadThroughTheBaseStillClamps)
{
    CIntRangeEdit range;
    range.SetRange(2, 4, 0);
    range.setText("9");
    CIntEdit& base = range;
    EXPECT_EQ(base.GetValue(), 4);
    EXPECT_EQ(range.text(), "4");
    base.AddValue(-1);
    EXPECT_EQ(range.text(), "3");
}
