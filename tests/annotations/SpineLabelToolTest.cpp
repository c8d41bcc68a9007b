// The spine labeling tool: its name lists with and without L6, the classes and sizes of the
// names, the stepping after each label, the settings record, and the spine label's record.
#include "annotations/AnnotationList.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelDialog.h"
#include "support/StubViewerHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

const std::string kRegions[4] = { "C", "T", "L", "S" };
// Six pairs of horizontal and vertical size, the pair for class c starting at index 2 * c. Pair 4
// is 20 by 8, pair 5 is 40 by 16.
const double kSizes[12] = { 20, 10, 30, 20, 40, 30, 30, 30, 20, 8, 40, 16 };

// Gives each test its own tool with plain settings: vertebrae chosen, first entries selected, no
// L6, forward stepping. The viewer stub is shared by the tests and the tool can change its mode,
// so the mode is saved first and put back afterwards.
class SpineLabelToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedTool = InstalledViewerStub().toolMode;
        m_tool.ApplySettings(0, 0, 0, FALSE, FALSE, FALSE, kRegions, kSizes);
        // ApplySettings alone leaves the kind and the selections waiting; this second call puts
        // them into force.
        m_tool.ApplyStoredSettings();
    }
    void TearDown() override { InstalledViewerStub().toolMode = m_savedTool; }

    CSpineLabelDialog m_tool { nullptr };
    int m_savedTool = 0;
};

} // namespace

// 7 + 12 + 5 + 5 names make 29 vertebrae. They have 28 gaps, and the one between C1 and C2 has no
// entry, which leaves 27 disks. Disk i therefore lies between vertebrae i + 1 and i + 2: disk 5 is
// between 6 (C7) and 7 (T1).
TEST_F(SpineLabelToolTest, ListsHold29VertebraeAnd27DisksBeginningBelowC2)
{
    const auto& v = m_tool.GetVertebrae();
    const auto& d = m_tool.GetDisks();
    ASSERT_EQ(v.size(), 29u);
    ASSERT_EQ(d.size(), 27u);
    EXPECT_EQ(v[0], "C1");
    EXPECT_EQ(v[6], "C7");
    EXPECT_EQ(v[7], "T1");
    EXPECT_EQ(v[18], "T12");
    EXPECT_EQ(v[23], "L5");
    EXPECT_EQ(v[24], "S1");
    EXPECT_EQ(v[28], "S5");
    EXPECT_EQ(d[0], "C2 - C3");
    EXPECT_EQ(d[5], "C7 - T1");
    EXPECT_EQ(d[17], "T12 - L1");
    EXPECT_EQ(d[22], "L5 - S1");
    EXPECT_EQ(d[26], "S4 - S5");
}

TEST_F(SpineLabelToolTest, L6GoesInAt24WithItsTwoDisksAndOutAgain)
{
    // One vertebra goes in, but the disk list changes in two places: "L5 - S1" at 22 becomes "L5 -
    // L6", and "L6 - S1" follows at 23. Everything after moves up by one.
    m_tool.ApplyL6(TRUE);
    const auto& v = m_tool.GetVertebrae();
    const auto& d = m_tool.GetDisks();
    ASSERT_EQ(v.size(), 30u);
    ASSERT_EQ(d.size(), 28u);
    EXPECT_EQ(v[24], "L6");
    EXPECT_EQ(v[25], "S1");
    EXPECT_EQ(d[21], "L4 - L5");
    EXPECT_EQ(d[22], "L5 - L6");
    EXPECT_EQ(d[23], "L6 - S1");
    EXPECT_EQ(d[24], "S1 - S2");
    // Built from scratch with L6 the lists are the same.
    const auto inserted = v;
    // Copies, not references, so that rebuilding the lists cannot change what they are compared
    // with.
    const auto insertedDisks = d;
    m_tool.FillLists();
    EXPECT_EQ(m_tool.GetVertebrae(), inserted);
    EXPECT_EQ(m_tool.GetDisks(), insertedDisks);

    m_tool.ApplyL6(FALSE);
    EXPECT_EQ(m_tool.GetVertebrae().size(), 29u);
    EXPECT_EQ(m_tool.GetVertebrae()[24], "S1");
    EXPECT_EQ(m_tool.GetDisks().size(), 27u);
    EXPECT_EQ(m_tool.GetDisks()[22], "L5 - S1");
}

// A selection is an index, so it has to be shifted when entries come or go before it. S1 moves
// from 24 to 25 and "S2 - S3" likewise from 24 to 25.
TEST_F(SpineLabelToolTest, SelectionsStayOnTheirNamesAcrossL6)
{
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 24); // S1
    m_tool.SetSelection(CSpineLabelDialog::kDisk, 24); // S2 - S3
    m_tool.ApplyL6(TRUE);
    EXPECT_EQ(m_tool.GetVertebrae()[size_t(m_tool.GetVertebraSelection())], "S1");
    EXPECT_EQ(m_tool.GetDisks()[size_t(m_tool.GetDiskSelection())], "S2 - S3");
    // The L6 entries that go leave their neighbours chosen.
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 24); // L6
    m_tool.SetSelection(CSpineLabelDialog::kDisk, 23); // L6 - S1
    // The vertebra index stays 24, where S1 now stands, while the disk index has to drop from 23
    // to 22 to reach "L5 - S1".
    m_tool.ApplyL6(FALSE);
    EXPECT_EQ(m_tool.GetVertebrae()[size_t(m_tool.GetVertebraSelection())], "S1");
    EXPECT_EQ(m_tool.GetDisks()[size_t(m_tool.GetDiskSelection())], "L5 - S1");
}

// Vertebrae take classes 0 to 3 by region. Disks take 4 to 10, with a class of its own for each
// junction between regions: 5 for C7 - T1, 7 for T12 - L1 and 9 for the step into S1. With L6
// present, disk 22 is "L5 - L6" and falls in class 8, and the junction moves to 23.
TEST_F(SpineLabelToolTest, EachNameHasItsClass)
{
    struct Case {
        BOOL l6;
        int kind, index, labelClass;
    };
    const Case cases[] = {
        { FALSE, 0, 0, 0 },
        { FALSE, 0, 6, 0 },
        { FALSE, 0, 7, 1 },
        { FALSE, 0, 18, 1 },
        { FALSE, 0, 19, 2 },
        { FALSE, 0, 23, 2 },
        { FALSE, 0, 24, 3 },
        { TRUE, 0, 24, 2 },
        { TRUE, 0, 25, 3 },
        { FALSE, 1, 0, 4 },
        { FALSE, 1, 4, 4 },
        { FALSE, 1, 5, 5 },
        { FALSE, 1, 6, 6 },
        { FALSE, 1, 16, 6 },
        { FALSE, 1, 17, 7 },
        { FALSE, 1, 18, 8 },
        { FALSE, 1, 21, 8 },
        { FALSE, 1, 22, 9 },
        { FALSE, 1, 23, 10 },
        { TRUE, 1, 22, 8 },
        { TRUE, 1, 23, 9 },
        { TRUE, 1, 24, 10 },
    };
    for (const Case& c : cases) {
        // Called for every row, so asking for the state already in force must change nothing. A
        // second L6 would stand at index 25 and give class 2 there instead of 3.
        m_tool.ApplyL6(c.l6);
        EXPECT_EQ(m_tool.ClassOf(c.kind, c.index), c.labelClass)
            << c.l6 << " " << c.kind << " " << c.index;
    }
}

// There are eleven classes but six size pairs, so classes above 5 read pair 5: class 9 gives 40
// and 16, just as class 5 does.
TEST_F(SpineLabelToolTest, ClassesFiveToTenShareTheLastSizePair)
{
    struct Case {
        int labelClass;
        double h, v;
    };
    const Case cases[] = { { 0, 20, 10 }, { 2, 40, 30 }, { 4, 20, 8 }, { 5, 40, 16 }, { 9, 40, 16 },
        { 10, 40, 16 } };
    for (const Case& c : cases) {
        // Fresh zeros for each case, so sizes left from the case before cannot pass for an answer.
        double h = 0, v = 0;
        m_tool.GetSizes(c.labelClass, &h, &v);
        EXPECT_EQ(h, c.h) << c.labelClass;
        EXPECT_EQ(v, c.v) << c.labelClass;
    }
}

TEST_F(SpineLabelToolTest, T12StepsToL1AndReversedToT11)
{
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 18);
    EXPECT_EQ(m_tool.GetNextLabel(), "T12");
    EXPECT_EQ(m_tool.GetCurrentClass(), 1);
    m_tool.AdvanceSelection();
    EXPECT_EQ(m_tool.GetNextLabel(), "L1");
    EXPECT_EQ(m_tool.GetCurrentClass(), 2);

    // Chosen again because the first step moved the selection on to 19; from 18 the reversed step
    // goes to 17.
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 18);
    m_tool.ToggleReverseDirection();
    m_tool.AdvanceSelection();
    EXPECT_EQ(m_tool.GetNextLabel(), "T11");
}

// Each kind keeps its own selection. Disk 20 is stepped to 21 while vertebra 21 stays put, so
// switching back still offers L3.
TEST_F(SpineLabelToolTest, TheKindDecidesTheListAndAltSwitchesIt)
{
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 21);
    m_tool.SetSelection(CSpineLabelDialog::kDisk, 20);
    EXPECT_EQ(m_tool.GetNextLabel(), "L3");
    m_tool.ToggleLabelKind();
    EXPECT_EQ(m_tool.GetNextLabel(), "L3 - L4");
    EXPECT_EQ(m_tool.GetCurrentClass(), 8);
    m_tool.AdvanceSelection();
    // Only the disk list stepped.
    EXPECT_EQ(m_tool.GetNextLabel(), "L4 - L5");
    m_tool.ToggleLabelKind();
    EXPECT_EQ(m_tool.GetNextLabel(), "L3");
}

TEST_F(SpineLabelToolTest, PastTheEndNoNameFollowsAndTheLastDiskEndsTheTool)
{
    // Vertebrae: the selection runs out, the tool stays.
    InstalledViewerStub().toolMode = 11;
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 28);
    EXPECT_EQ(m_tool.GetNextLabel(), "S5");
    m_tool.AdvanceSelection();
    // -1 means no selection. GetNextLabel must then return an empty name rather than read the list
    // at that index.
    EXPECT_EQ(m_tool.GetVertebraSelection(), -1);
    EXPECT_EQ(m_tool.GetNextLabel(), "");
    EXPECT_EQ(InstalledViewerStub().toolMode, 11);
    // The first vertebra reversed is an end as well.
    m_tool.ToggleReverseDirection();
    m_tool.SetSelection(CSpineLabelDialog::kVertebra, 0);
    m_tool.AdvanceSelection();
    EXPECT_EQ(m_tool.GetVertebraSelection(), -1);
    // Back to forward stepping, as reversed the last disk would step to 25 and not run out.
    m_tool.ToggleReverseDirection();

    // The last disk without Alt: back to "Select".
    m_tool.ToggleLabelKind();
    m_tool.SetSelection(CSpineLabelDialog::kDisk, 26);
    EXPECT_EQ(m_tool.GetNextLabel(), "S4 - S5");
    m_tool.AdvanceSelection();
    EXPECT_EQ(m_tool.GetDiskSelection(), -1);
    EXPECT_EQ(InstalledViewerStub().toolMode, 1);
}

TEST_F(SpineLabelToolTest, SettingsRecordRenamesTheListsAndResetTakesItsDefaults)
{
    const std::string regions[4] = { "Cx", "Th", "Lu", "Sa" };
    double sizes[12] = {};
    // Fills pair 5 and leaves the others zero; class 7 below must find its sizes there.
    sizes[2 * 5] = 55;
    sizes[2 * 5 + 1] = 22;
    // The names, sizes, L6, direction and line setting take effect at once. Disk 17 keeps its
    // place with L6 on, as the extra disk goes in further down the list.
    m_tool.ApplySettings(1, 10, 17, TRUE, TRUE, TRUE, regions, sizes);
    EXPECT_EQ(m_tool.GetVertebrae()[0], "Cx1");
    EXPECT_EQ(m_tool.GetVertebrae()[24], "Lu6");
    EXPECT_EQ(m_tool.GetDisks()[17], "Th12 - Lu1");
    EXPECT_TRUE(m_tool.HasL6());
    EXPECT_TRUE(m_tool.IsReversed());
    EXPECT_TRUE(m_tool.ShowsLines());
    double h = 0, v = 0;
    m_tool.GetSizes(7, &h, &v);
    EXPECT_EQ(h, 55);
    EXPECT_EQ(v, 22);
    // The kind and selections wait for the stored settings to be applied.
    EXPECT_EQ(m_tool.GetLabelKind(), CSpineLabelDialog::kVertebra);
    // Turns the direction off by hand, so that finding it on again proves that it came from the
    // stored settings.
    m_tool.ToggleReverseDirection();
    m_tool.ApplyStoredSettings();
    EXPECT_EQ(m_tool.GetLabelKind(), CSpineLabelDialog::kDisk);
    EXPECT_EQ(m_tool.GetVertebraSelection(), 10);
    EXPECT_EQ(m_tool.GetDiskSelection(), 17);
    EXPECT_TRUE(m_tool.IsReversed());
    EXPECT_EQ(m_tool.GetNextLabel(), "Th12 - Lu1");
}

// Writes a label, reads it into a second list and compares both the fields and the text written
// again. The text point is moved away from the anchor first, so that mixing up the two points
// would show.
TEST(SpineLabelRecord, WritesOrientationKindTextPointAndNameAndReadsBackUnlinked)
{
    CAnnotationList list;
    auto* label = dynamic_cast<CSpineLabelAnnotation*>(
        list.CreateAnnotation(kSpineLabelAnnotation, 40, 60, 0x00FFFF, 512, 512, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->m_showIndex);
    EXPECT_EQ(label->m_textPoint.x, 40);
    EXPECT_EQ(label->m_firstPlacement, 1);
    label->m_kind = 1;
    label->m_textPoint = POINT { 25, 61 };
    label->SetText("L3 - L4");
    const std::string record = label->Format(FALSE);
    EXPECT_NE(record.find("spinelabel_x "), std::string::npos);
    // After the bar come orientation, kind, text point and name. Blanks in the name are written as
    // + and the hyphen as %2d, which keeps "L3 - L4" a single word in a record split by blanks.
    EXPECT_NE(record.find("| 0 1 25 61 L3+%2d+L4\n"), std::string::npos) << record;

    CAnnotationList reread;
    // The record is preceded by a size line and a light line, which makes it a complete text for
    // Parse.
    ASSERT_TRUE(reread.Parse(
        (std::string("sized 512 512 1 0\nlight 400 40 0 0\n") + record).c_str(), 512, 512, FALSE));
    ASSERT_EQ(reread.GetCount(), 1);
    auto* back = dynamic_cast<CSpineLabelAnnotation*>(reread.GetAt(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_caption, "L3 - L4");
    EXPECT_EQ(back->m_kind, 1);
    EXPECT_EQ(back->m_textPoint.x, 25);
    EXPECT_EQ(back->m_textPoint.y, 61);
    EXPECT_EQ(back->m_anchor.x, 40);
    EXPECT_EQ(back->m_unlinked, 1);
    // A name read back is kept when the label is moved.
    EXPECT_EQ(back->m_firstPlacement, 0);
    // Writing the label again must give the same text, so nothing in the record is lost or altered
    // by reading.
    EXPECT_EQ(back->Format(FALSE), record);
    // Read-back labels are the ones a rebuilt layout drops.
    EXPECT_EQ(reread.RemoveLinkedSpineLabels(), 1);
    EXPECT_EQ(reread.GetCount(), 0);
}

// The first record ends before the y of the text point and the name, the second lacks just the
// name. Neither may leave a partly filled label in the list; the return value of Parse is not
// looked at.
TEST(SpineLabelRecord, AMissingValueFailsTheRecord)
{
    const char* broken[] = {
        "spinelabel_x 1 00ffff 40 60 0 1 0 0 0 0 0 | 0 1 25\n",
        "spinelabel_x 1 00ffff 40 60 0 1 0 0 0 0 0 | 0 1 25 61\n",
    };
    for (const char* record : broken) {
        CAnnotationList list;
        list.Parse((std::string("sized 512 512 1 0\nlight 400 40 0 0\n") + record).c_str(), 512,
            512, FALSE);
        EXPECT_EQ(list.GetCount(), 0) << record;
    }
}
