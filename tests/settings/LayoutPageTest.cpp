// The Layout page over an open CT study, tried as a new user would: a saved layout chosen as the
// template of a row is stored with '+' or '-' for "Show layout manager" and greys the image
// layouts, the hanging protocol assistant greys both, three-state boxes cycle through "use the
// default row" on a modality row only, sizes are held to their ranges, and "Reset All" gives the
// modality defaults.
#include "PageTestSteps.h"
#include "ServedSheetFixture.h"

#include "app/AppModality.h"
#include "settings/PropLayout.h"

namespace
{

using namespace sheettest;

// Drives the sheet while a CT study is open, so the page comes up on the CT row and tests that
// choose no row act on CT. The hanging protocol assistant is a setting outside the tables, which
// is why most tests switch it off first.
class CLayoutPageTest : public CServedSheetTest
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails inside a called function returns only from that function; the
        // wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(CServedSheetTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Open());
        m_ct = CAppModality::ModalityIndex("CT");
        m_cr = CAppModality::ModalityIndex("CR");
        // The tests that work on the opening row depend on this, so a study that did not make CT
        // current stops them here.
        ASSERT_EQ(AppModality().m_currentModality, m_ct);
    }

    // Runs the sheet on the Layout page and accepts or cancels it after drive.
    void RunLayout(std::function<void(CPropCustomize&)> drive, int end = IDOK)
    {
        // The closing click belongs to the scripted answer, after drive. Controls must be read
        // inside drive, while stored values are checked once RunLayout has returned.
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            ShowTab(sheet, "Layout");
            drive(sheet);
            Click(sheet, end);
        }));
        RunCustomizeCommand();
    }

    // True as soon as one layout control can be used, so false means the whole group is greyed.
    // "Tile across" marks the end of the id range and is left out, since it can be greyed while
    // the layouts are available.
    static bool AnyLayoutEnabled(CPropCustomize& sheet)
    {
        for (int id = CPropLayout::kFirstLayoutId; id < CPropLayout::kTileAcrossId; ++id)
            if (Enabled(sheet, id))
                return true;
        return Enabled(sheet, CPropLayout::kCustomColumnsId)
            || Enabled(sheet, CPropLayout::kUseDefaultLayoutId);
    }

    int m_ct = 0;
    int m_cr = 0;
};

TEST_F(CLayoutPageTest, ATemplateChosenForCrIsStoredWithTheLayoutManagerFlag)
{
    // The assistant greys the template list, so with it on there would be nothing to choose from.
    SetLayoutLearningEnabled(FALSE);
    // Saved layouts are found whatever the case of the stored name.
    AppModality().m_modalityTables.templateName[m_cr] = "-1 UP Stack";
    AppModality().m_modalityTables.gridMode[m_cr] = 0;
    struct Case {
        const char* chosen;
        bool tickManager; // clicks "Show layout manager" after choosing
        bool layoutsEnabled;
        bool managerChecked;
        bool managerEnabled;
        const char* stored;
    };
    // The order matters, since each pass opens with what the one before stored. "-" is ticked to
    // "+", then "+" is ticked to "-", and the third pass leaves the box alone and keeps "-".
    // Choosing no template stores a bare "+", with the box checked and greyed and the layouts
    // available again. The blank in front of a list entry is not stored.
    const Case cases[] = { { " 4 up stack", true, false, true, true, "+4 up stack" },
        { " 4 up stack", true, false, false, true, "-4 up stack" },
        { "~  2 series portrait", false, false, false, true, "-~  2 series portrait" },
        { "", false, true, true, false, "+" } };
    std::string openedWith;
    for (const Case& c : cases) {
        bool layouts = true, checked = false, enabled = false;
        RunLayout([&](CPropCustomize& sheet) {
            Choose(sheet, CPropLayout::kRowListId, "CR");
            // Filled in the first pass only, before anything is chosen, so it shows how the
            // mixed-case "-1 UP Stack" was matched to a list entry.
            if (openedWith.empty())
                openedWith = Text(sheet, CPropLayout::kTemplateListId);
            Choose(sheet, CPropLayout::kTemplateListId, c.chosen);
            if (c.tickManager)
                Tick(sheet, CPropLayout::kShowManagerId);
            layouts = AnyLayoutEnabled(sheet);
            checked = Checked(sheet, CPropLayout::kShowManagerId);
            enabled = Enabled(sheet, CPropLayout::kShowManagerId);
        });
        EXPECT_EQ(layouts, c.layoutsEnabled) << c.chosen;
        EXPECT_EQ(checked, c.managerChecked) << c.chosen;
        EXPECT_EQ(enabled, c.managerEnabled) << c.chosen;
        EXPECT_EQ(AppModality().m_modalityTables.templateName[m_cr], c.stored) << c.chosen;
    }
    EXPECT_EQ(openedWith, " 1 up stack");
}

TEST_F(CLayoutPageTest, TheAssistantGreysTemplatesAndLayouts)
{
    SetLayoutLearningEnabled(FALSE);
    // A bare "+" means no template. With a template set, the layouts would be greyed already and
    // the effect of the assistant could not be told apart.
    AppModality().m_modalityTables.templateName[m_ct] = "+";
    AppModality().m_modalityTables.gridMode[m_ct] = 5;
    struct Look {
        bool templates, useDefaultTemplate, layouts, useDefaultLayout;
        // The defaulted comparison checks the four members in turn, so a single differing control
        // makes two looks unequal.
        bool operator==(const Look&) const = default;
    };
    auto look = [](CPropCustomize& sheet) {
        return Look { Enabled(sheet, CPropLayout::kTemplateListId),
            Enabled(sheet, CPropLayout::kUseDefaultTemplateId), AnyLayoutEnabled(sheet),
            Enabled(sheet, CPropLayout::kUseDefaultLayoutId) };
    };
    Look off {}, on {}, offAgain {};
    bool boxChecked = true;
    RunLayout([&](CPropCustomize& sheet) {
        boxChecked = Checked(sheet, CPropLayout::kAssistantId);
        off = look(sheet);
        Tick(sheet, CPropLayout::kAssistantId);
        on = look(sheet);
        Tick(sheet, CPropLayout::kAssistantId);
        offAgain = look(sheet);
        // The third click leaves the box on when the sheet is accepted, which is what the check of
        // IsLayoutLearningEnabled at the end looks for.
        Tick(sheet, CPropLayout::kAssistantId);
    });
    EXPECT_FALSE(boxChecked);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(off, (Look { true, true, true, true }));
    EXPECT_EQ(on, (Look { false, false, false, false }));
    EXPECT_EQ(offAgain, off);
    EXPECT_TRUE(IsLayoutLearningEnabled());
}

TEST_F(CLayoutPageTest, ThreeStateBoxesReferToTheDefaultRowOnModalityRowsOnly)
{
    struct Case {
        const char* row;
        int clicks;
        std::vector<Qt::CheckState> shown;
        int stored;
    };
    // From unchecked, a modality row goes to checked, partially checked and back to unchecked;
    // stopping after two clicks stores -1, the value for following the Default row. The Default
    // row skips the middle state, so its third click ends on checked and stores 1.
    const Case cases[] = {
        { "CT", 3, { Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked }, 0 },
        { "CT", 2, { Qt::Checked, Qt::PartiallyChecked }, -1 },
        { "Default", 3, { Qt::Checked, Qt::Unchecked, Qt::Checked }, 1 },
    };
    for (const Case& c : cases) {
        const int row = CAppModality::ModalityIndex(c.row);
        // Starting at 0 puts the box in the unchecked state the expected sequences count from; the
        // cases for CT would otherwise start from the previous result.
        AppModality().m_modalityTables.autoSplitGroups[row] = 0;
        std::vector<Qt::CheckState> shown;
        RunLayout([&](CPropCustomize& sheet) {
            Choose(sheet, CPropLayout::kRowListId, c.row);
            auto* box = Control<QCheckBox>(sheet, CPropLayout::kSplitSeriesId);
            for (int i = 0; i < c.clicks; ++i) {
                Tick(sheet, CPropLayout::kSplitSeriesId);
                shown.push_back(box->checkState());
            }
        });
        EXPECT_EQ(shown, c.shown) << c.row;
        EXPECT_EQ(AppModality().m_modalityTables.autoSplitGroups[row], c.stored) << c.row;
    }
}

TEST_F(CLayoutPageTest, OnTheDefaultRowTheUseDefaultBoxesAreOffAndGreyed)
{
    const int ids[] = { CPropLayout::kUseDefaultLayoutId, CPropLayout::kUseDefaultThumbId,
        CPropLayout::kUseDefaultFigureId, CPropLayout::kUseDefaultTemplateId };
    std::vector<bool> onModalityRow, onDefaultRow;
    // With the assistant off and no template in force, nothing else greys the four boxes on the CT
    // row, so their being greyed later comes from the change of row.
    SetLayoutLearningEnabled(FALSE);
    AppModality().m_modalityTables.templateName[m_ct] = "+";
    AppModality().m_modalityTables.thumbSize[m_ct] = -1;
    RunLayout(
        [&](CPropCustomize& sheet) {
            for (int id : ids)
                onModalityRow.push_back(Enabled(sheet, id));
            // The thumbnail box is on for CT because its stored size is -1. Finding it off on the
            // Default row shows that the page cleared it and did not just leave it as it was.
            EXPECT_TRUE(Checked(sheet, CPropLayout::kUseDefaultThumbId));
            Choose(sheet, CPropLayout::kRowListId, "Default");
            for (int id : ids) {
                onDefaultRow.push_back(Enabled(sheet, id));
                EXPECT_FALSE(Checked(sheet, id)) << id;
            }
        },
        IDCANCEL);
    // Round parentheses give four equal entries, one for each id in the list above; adding an id
    // means changing the 4.
    EXPECT_EQ(onModalityRow, std::vector<bool>(4, true));
    EXPECT_EQ(onDefaultRow, std::vector<bool>(4, false));
}

TEST_F(CLayoutPageTest, TypedSizesAreHeldToTheirRangesWhenLeft)
{
    struct Case {
        int edit;
        const char* typed;
        const char* shown;
        int stored;
    };
    // Figure sizes are held to 16..1024 (2000 becomes 1024, 8 becomes 16), thumbnails to at most
    // 128 and the split length to at most 12. The 100 lies within its range and stays as typed.
    const Case cases[] = { { CPropLayout::kFigureSizeId, "2000", "1024", 1024 },
        { CPropLayout::kFigureSizeId, "8", "16", 16 },
        { CPropLayout::kThumbSizeId, "200", "128", 128 },
        { CPropLayout::kThumbSizeId, "100", "100", 100 },
        { CPropLayout::kSplitLengthId, "40", "12", 12 } };
    for (const Case& c : cases) {
        std::string shown;
        RunLayout([&](CPropCustomize& sheet) {
            // The sheet opens on CT, whereas the values read back below are those of row 0.
            Choose(sheet, CPropLayout::kRowListId, "Default");
            TypeOver(sheet, c.edit, c.typed);
            // The correction happens when the edit loses focus, so the text is read only after
            // that.
            Leave(sheet, c.edit);
            shown = Text(sheet, c.edit);
        });
        const CModalitySettings& t = AppModality().m_modalityTables;
        // Picks the table that belongs to the edit. Any id other than the first two is taken as
        // the split length, so a case for another edit needs its own branch here.
        const int stored = c.edit == CPropLayout::kFigureSizeId ? t.figureSize[0]
            : c.edit == CPropLayout::kThumbSizeId               ? t.thumbSize[0]
                                                                : t.splitLength[0];
        EXPECT_EQ(shown, c.shown) << c.typed;
        EXPECT_EQ(stored, c.stored) << c.typed;
    }
}

TEST_F(CLayoutPageTest, TheLayoutChosenOnTheOpeningRowIsStoredAndTileAcrossNeedsMoreFrames)
{
    SetLayoutLearningEnabled(FALSE);
    AppModality().m_modalityTables.templateName[m_ct] = "+";
    AppModality().m_modalityTables.gridMode[m_ct] = 1;
    // Starts as true, so the check below also fails if drive was not reached.
    bool tileAcross = true;
    RunLayout([&](CPropCustomize& sheet) {
        tileAcross = Enabled(sheet, CPropLayout::kTileAcrossId);
        // The radio's offset is one less than the stored number: offset 6 gives gridMode 7. No row
        // is chosen first, so this also shows that the opening row is saved without a change of
        // row.
        Tick(sheet, CPropLayout::kFirstLayoutId + 6); // "9 up"
    });
    EXPECT_FALSE(tileAcross);
    EXPECT_EQ(AppModality().m_modalityTables.gridMode[m_ct], 7);
}

TEST_F(CLayoutPageTest, ResetAllGivesTheModalityDefaults)
{
    SetLayoutLearningEnabled(FALSE);
    // Values that differ from the defaults: the split length 3 must become 8, the template must
    // change from "4 up" to "1 up", and the thumbnail size 100 must become 64.
    AppModality().m_modalityTables.splitLength[m_cr] = 3;
    AppModality().m_modalityTables.templateName[m_cr] = "+4 up stack";
    AppModality().m_modalityTables.thumbSize[0] = 100;
    std::string splitLength, chosen;
    bool manager = true, assistant = false;
    RunLayout([&](CPropCustomize& sheet) {
        Click(sheet, CPropCustomize::kResetAllId);
        // Read straight after the reset, which turns the assistant on even though it was off
        // before.
        assistant = Checked(sheet, CPropLayout::kAssistantId);
        Tick(sheet, CPropLayout::kAssistantId); // off, to look at the templates
        Choose(sheet, CPropLayout::kRowListId, "CR");
        splitLength = Text(sheet, CPropLayout::kSplitLengthId);
        chosen = Text(sheet, CPropLayout::kTemplateListId);
        manager = Checked(sheet, CPropLayout::kShowManagerId);
    });
    EXPECT_TRUE(assistant);
    EXPECT_EQ(splitLength, "8");
    EXPECT_EQ(chosen, " 1 up stack");
    EXPECT_FALSE(manager);
    const CModalitySettings& t = AppModality().m_modalityTables;
    EXPECT_EQ(t.templateName[0], "-4 up stack");
    EXPECT_EQ(t.templateName[m_cr], "-1 up stack");
    EXPECT_EQ(t.templateName[CAppModality::ModalityIndex("SC")], "-1 up stack");
    EXPECT_EQ(t.templateName[CAppModality::ModalityIndex("SC DI")], "*");
    EXPECT_EQ(t.templateName[m_ct], "*");
    EXPECT_EQ(t.splitLength[m_cr], 8);
    EXPECT_EQ(t.splitLength[m_ct], 0);
    EXPECT_EQ(t.thumbSize[0], 64);
    // The CR row follows the Default row's 64 after the reset and does not get a copy of it.
    EXPECT_EQ(t.thumbSize[m_cr], -1);
    EXPECT_EQ(t.figureSize[0], 256);
    EXPECT_EQ(t.multiMon[0], 1);
    EXPECT_EQ(t.multiMon[m_ct], -1);
    // The box was clicked off after the reset, and the state at the time of OK is the one that is
    // kept.
    EXPECT_FALSE(IsLayoutLearningEnabled());
}

// Three kinds of edit are thrown away together: a box on the opening row, a typed size on another
// row, and a reset of the whole sheet.
TEST_F(CLayoutPageTest, CancelLeavesTheTablesAndTheAssistant)
{
    SetLayoutLearningEnabled(FALSE);
    // A full copy of the tables, compared below for the box, the split length, the template and
    // the layout.
    const CModalitySettings before = AppModality().m_modalityTables;
    RunLayout(
        [&](CPropCustomize& sheet) {
            Tick(sheet, CPropLayout::kSplitSeriesId);
            Choose(sheet, CPropLayout::kRowListId, "CR");
            TypeOver(sheet, CPropLayout::kSplitLengthId, "5");
            Leave(sheet, CPropLayout::kSplitLengthId);
            Click(sheet, CPropCustomize::kResetAllId);
        },
        IDCANCEL);
    const CModalitySettings& t = AppModality().m_modalityTables;
    EXPECT_EQ(t.autoSplitGroups, before.autoSplitGroups);
    EXPECT_EQ(t.splitLength, before.splitLength);
    EXPECT_EQ(t.templateName, before.templateName);
    EXPECT_EQ(t.gridMode, before.gridMode);
    // The reset had switched the assistant on in the sheet, so this shows that the setting is
    // applied on OK and not at the moment of the reset.
    EXPECT_FALSE(IsLayoutLearningEnabled());
}

} // namespace
