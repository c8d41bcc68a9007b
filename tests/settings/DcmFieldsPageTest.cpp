// The Dicom fields page in the Customize sheet: the overlay layouts of each modality row and
// place, edited on the page's own copy of the application's table and handed back only on OK.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppModality.h"
#include "app/AppStudyDoc.h"
#include "settings/PropDcmFields.h"
#include "viewer/TagLayout.h"
#include "viewer/TagListEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace
{

using namespace sheettest;

// Edits overlay layouts on the Dicom fields page and compares the lines it lists with the
// application's layout table. The table is addressed by modality row and place; row 0 is the
// default that another row follows until it takes its own copy. The fixture loads the table before
// a sheet opens and takes it away after the test. RunOnFields queues a driver and runs the
// command, so the driver works on the page's copy, while the checks after it see what OK or Cancel
// left in the table. Lines and LinesOf turn the page's list and a stored layout into the same kind
// of strings.
const int kCt = CAppModality::ModalityIndex("CT");
const int kMr = CAppModality::ModalityIndex("MR");

class CDcmFieldsPageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        // As start-up does once the settings are loaded.
        LoadApplicationTagLayouts();
    }
    void TearDown() override
    {
        // Taken away before the base class tears down, so that this test's layouts do not stay
        // installed for a later one.
        CTagLayoutTable::InstallApplication(nullptr);
        CCustomizeFixture::TearDown();
    }

    // The driver gets the page already in front. If the page is missing, the ASSERT leaves only
    // the inner function: drive is skipped, DriveSheet cancels the sheet, and the test goes on
    // with its own checks after the run.
    void RunOnFields(std::function<void(CPropCustomize&, CPropDcmFields&)> drive)
    {
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            ShowTab(sheet, "Dicom fields");
            CPropDcmFields* page = PageOf<CPropDcmFields>(sheet);
            ASSERT_NE(page, nullptr);
            drive(sheet, *page);
        }));
        RunCustomizeCommand();
    }

    CScriptedDialogs m_dialogs;
};

std::vector<std::string> Lines(CPropDcmFields& page)
{
    std::vector<std::string> lines;
    auto* list = Control<QListWidget>(page, CPropDcmFields::kItemsId);
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Lets the layout fill a temporary list box itself, so its lines have the same wording as the
// page's list and can be compared as they are.
std::vector<std::string> LinesOf(const CTagLayout& layout)
{
    QListWidget list;
    layout.FillListBoxEffective(&list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.item(i)->text().toStdString());
    return lines;
}

// Selects by a real mouse click, so that the page reacts as it does to a user. The click goes to
// the viewport because visualItemRect gives its rectangle in viewport coordinates.
void SelectLine(CPropDcmFields& page, int line)
{
    auto* list = Control<QListWidget>(page, CPropDcmFields::kItemsId);
    ASSERT_LT(line, list->count());
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(line)).center());
    Pump();
}

// Looks the control up as a plain widget, so one function serves lists, edits and buttons. A
// control inside a disabled parent counts as disabled too.
bool Enabled(CPropDcmFields& page, int id)
{
    return Control<QWidget>(page, id)->isEnabled();
}

TEST_F(CDcmFieldsPageTest, TheDefaultRowIsAlwaysEditable)
{
    RunOnFields([&](CPropCustomize&, CPropDcmFields& page) {
        EXPECT_EQ(Control<QComboBox>(page, CPropDcmFields::kModalityId)->currentIndex(), 0);
        EXPECT_EQ(Control<QComboBox>(page, CPropDcmFields::kPlaceId)->currentText(), "Top-Left");
        // Row 0 is the default itself and has nothing to follow, so its "use default" box stays
        // grey while the editing controls work.
        EXPECT_FALSE(Enabled(page, CPropDcmFields::kUseDefaultId));
        for (int id : { CPropDcmFields::kItemsId, CPropDcmFields::kAddTagId,
                 CPropDcmFields::kSizeId, CPropDcmFields::kUpId })
            EXPECT_TRUE(Enabled(page, id)) << id;
        EXPECT_EQ(Lines(page), LinesOf(CTagLayoutTable::Application()->At(0, 0)));
        // Nine information items, sorted.
        auto* infos = Control<QListWidget>(page, CPropDcmFields::kInfosId);
        ASSERT_EQ(infos->count(), 9);
        EXPECT_EQ(infos->item(0)->text().toStdString(), "> Completion");
    });
}

TEST_F(CDcmFieldsPageTest, AModalityRowFollowsTheDefaultGreyedUntilItTakesACopy)
{
    // The page opens on the row of the current modality. That is why the driver chooses only a
    // place and never the MR row.
    AppModality().m_currentModality = kMr;
    CTagLayout& defaultLayout = CTagLayoutTable::Application()->At(0, 1);
    // Taken before the run, to show at the end that editing the MR copy did not reach the default
    // layout it came from.
    const std::vector<std::string> defaults = LinesOf(defaultLayout);
    std::vector<std::string> own;
    RunOnFields([&](CPropCustomize& sheet, CPropDcmFields& page) {
        ChooseEntry(Control<QComboBox>(page, CPropDcmFields::kPlaceId), 1);
        auto* box = Control<QCheckBox>(page, CPropDcmFields::kUseDefaultId);
        EXPECT_TRUE(box->isEnabled());
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(Enabled(page, CPropDcmFields::kItemsId));
        EXPECT_FALSE(Enabled(page, CPropDcmFields::kRemoveId));
        EXPECT_EQ(Lines(page), defaults);
        // Unticks the box. From here on the row has a layout of its own, and the list and its
        // buttons become usable.
        ClickBox(page, CPropDcmFields::kUseDefaultId);
        EXPECT_TRUE(Enabled(page, CPropDcmFields::kItemsId));
        EXPECT_EQ(Lines(page), defaults); // a copy to start from
        SelectLine(page, 0);
        Click(page, CPropDcmFields::kRemoveId);
        own = Lines(page);
        Click(sheet, IDOK);
    });
    const CTagLayout& stored = CTagLayoutTable::Application()->At(kMr, 1);
    EXPECT_FALSE(stored.IsUsingDefault());
    EXPECT_EQ(LinesOf(stored), own);
    // Exactly one line was removed from the copy, so it is one shorter than the default it started
    // as.
    EXPECT_EQ(own.size() + 1, defaults.size());
    EXPECT_EQ(LinesOf(defaultLayout), defaults);
}

// Leaves a place and returns to it, which makes the page store its controls in its working copy
// and fill them again from there. Cancel then has to drop that copy.
TEST_F(CDcmFieldsPageTest, ItemsEditedOnOnePlaceComeBackAndTheSizeIsHeldTo15)
{
    const std::string stored = ReadTagLayoutValue(0, 0);
    std::vector<std::string> edited;
    std::vector<std::string> shownAgain;
    QString sizeAgain;
    RunOnFields([&](CPropCustomize& sheet, CPropDcmFields& page) {
        Click(page, CPropDcmFields::kBreakId);
        edited = Lines(page);
        // 20 is above the largest size; it is typed here and must read 15 once the place has been
        // left and shown again.
        Type(page, CPropDcmFields::kSizeId, "20");
        auto* places = Control<QComboBox>(page, CPropDcmFields::kPlaceId);
        // The keyboard steps through the list, so places 1 and 2 are shown on the way to 3, and
        // the edits of place 0 must survive these changes as well.
        ChooseEntry(places, 3);
        ChooseEntry(places, 0);
        shownAgain = Lines(page);
        sizeAgain = Control<QLineEdit>(page, CPropDcmFields::kSizeId)->text();
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(shownAgain, edited);
    EXPECT_EQ(edited.back(), "<Break>");
    EXPECT_EQ(sizeAgain, "15");
    // Cancel: the application's table and the profile are as they were.
    EXPECT_NE(LinesOf(CTagLayoutTable::Application()->At(0, 0)), edited);
    EXPECT_EQ(ReadTagLayoutValue(0, 0), stored);
}

// Uses three queued answers, taken in order: the sheet first, then the two text dialogs that open
// while the sheet's driver is still running. RunOnFields would start the command right after
// queuing the sheet, before the text answers were there, so the test queues all three itself.
TEST_F(CDcmFieldsPageTest, MovingRemovingAndEditingTextLines)
{
    std::vector<std::string> before, afterUp, afterDown;
    QString labelOnText, labelOnBreak;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Dicom fields");
        CPropDcmFields& page = *PageOf<CPropDcmFields>(sheet);
        auto* list = Control<QListWidget>(page, CPropDcmFields::kItemsId);
        // Empties the list directly, so the expected lines do not depend on the default layout.
        list->clear();
        Click(page, CPropDcmFields::kAddTextId); // "first"
        Click(page, CPropDcmFields::kBreakId);
        before = Lines(page);
        SelectLine(page, 1);
        labelOnBreak = Control<QPushButton>(page, CPropDcmFields::kAddTextId)->text();
        // The selection moves with the line: the break goes from 1 to 0 and stays selected, so the
        // second Up finds it already first.
        Click(page, CPropDcmFields::kUpId);
        afterUp = Lines(page);
        Click(page, CPropDcmFields::kUpId); // already first: stays
        SelectLine(page, 1);
        labelOnText = Control<QPushButton>(page, CPropDcmFields::kAddTextId)->text();
        Click(page, CPropDcmFields::kAddTextId); // edits "first" into "second"
        Click(page, CPropDcmFields::kDownId); // already last: stays
        afterDown = Lines(page);
        Click(sheet, IDOK);
    }));
    m_dialogs.AnswerDialog(DriveDialog<CTagTextDlg>([](CTagTextDlg& dialog) {
        dialog.SetText("first");
        return IDOK;
    }));
    m_dialogs.AnswerDialog(DriveDialog<CTagTextDlg>([](CTagTextDlg& dialog) {
        // The dialog opens with the line's bare text, without the quotation marks the list shows
        // around it.
        EXPECT_EQ(dialog.GetText(), "first");
        dialog.SetText("second");
        return IDOK;
    }));
    RunCustomizeCommand();
    EXPECT_EQ(before, (std::vector<std::string> { "\"first\"", "<Break>" }));
    EXPECT_EQ(labelOnBreak, "Add Text");
    EXPECT_EQ(afterUp, (std::vector<std::string> { "<Break>", "\"first\"" }));
    EXPECT_EQ(labelOnText, "Edit Text");
    EXPECT_EQ(afterDown, (std::vector<std::string> { "<Break>", "\"second\"" }));
    EXPECT_EQ(LinesOf(CTagLayoutTable::Application()->At(0, 0)), afterDown);
    // A second table loaded from the profile shows that OK also saved the layout and did not only
    // change the table in memory.
    CTagLayoutTable reread;
    reread.LoadAll();
    EXPECT_EQ(LinesOf(reread.At(0, 0)), afterDown);
}

TEST_F(CDcmFieldsPageTest, ResetAllGivesEveryModalityTheBuiltInOverlayOnlyWithOk)
{
    CTagLayoutTable& table = *CTagLayoutTable::Application();
    // Two departures from the built-in overlay: an empty layout of CT's own, and an emptied place
    // in the default row. The reset has to undo both.
    table.At(kCt, 2).SetUseDefault(FALSE);
    table.At(kCt, 2).RemoveAll();
    table.At(0, 4).RemoveAll();
    // A reference table that is never installed, so resetting it leaves the application's table
    // alone.
    CTagLayoutTable builtIn;
    builtIn.Reset();
    // Cancel comes first and must leave both departures in place, so that the OK round still has
    // something to undo.
    for (int button : { IDCANCEL, IDOK }) {
        RunOnFields([&](CPropCustomize& sheet, CPropDcmFields&) {
            Click(sheet, CPropCustomize::kResetAllId);
            Click(sheet, button);
        });
        EXPECT_EQ(table.At(kCt, 2).IsUsingDefault() != FALSE, button == IDOK);
        EXPECT_EQ(LinesOf(table.At(0, 4)) == LinesOf(builtIn.At(0, 4)), button == IDOK);
    }
    // Starts at row 1 because row 0 is the default and cannot follow itself.
    for (int row = 1; row < kTagRowCount; ++row)
        for (int place = 0; place < kTagPlaceCount; ++place)
            EXPECT_TRUE(table.At(row, place).IsUsingDefault()) << row << " " << place;
}

// Every tag the tag list offers reads back into the layout: repeating groups (an overlay's rows)
// and private creators have dictionary names that name no single tag, and a line that does not
// read back would end the layout there on OK.
TEST_F(CDcmFieldsPageTest, EveryOfferedTagComesBackIntoTheLayout)
{
    for (const auto& [group, element] : std::vector<std::pair<WORD, WORD>> {
             { 0x6000, 0x0010 }, { 0x0029, 0x0010 }, { 0x0010, 0x0010 } })
        AppStudyDoc().RegisterAttributeTag(group, element);
    AppStudyDoc().GetTagNameMap().SortListNoCase(); // as a finished study load does
    std::vector<std::string> shown;
    RunOnFields([&](CPropCustomize& sheet, CPropDcmFields& page) {
        auto* tags = Control<QListWidget>(page, CPropDcmFields::kTagsId);
        std::vector<std::string> offered;
        // Selects every offered tag, so that the single click on Add below takes them all at once.
        for (int i = 0; i < tags->count(); ++i) {
            offered.push_back(tags->item(i)->text().toStdString());
            tags->item(i)->setSelected(true);
        }
        // A count of exactly one catches a missing tag as well as one offered twice. The first two
        // are listed by their numbers, PatientName by its name.
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "(0x6000, 0x0010)"), 1);
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "(0x0029, 0x0010)"), 1);
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "PatientName"), 1);
        Click(page, CPropDcmFields::kAddTagId);
        shown = Lines(page);
        Click(sheet, IDOK);
    });
    // The study document is shared by the whole program, so the tags registered here are removed
    // again. The checks below use only the strings already collected.
    AppStudyDoc().ClearAttributeTags();
    // Compares the complete lists: a line that did not read back would leave the stored layout
    // shorter than what the page showed.
    EXPECT_EQ(LinesOf(CTagLayoutTable::Application()->At(0, 0)), shown);
    for (const char* line : { "(0x6000, 0x0010)", "(0x0029, 0x0010)", "PatientName" })
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
}

} // namespace
