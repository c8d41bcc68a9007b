// The Spine page through the menu command: "Include L6" adds and removes the L6 entries of both
// lists and keeps the choice on its vertebra, the stored indexes count in the lists as shown, the
// label sizes follow the chosen kind of label with its own picture, and typed sizes must be
// numbers within 0 to 1000.
#include "CustomizeFixture.h"
#include "PageTestSteps.h"

#include "app/AppSettings.h"
#include "settings/PropSpine.h"
#include "settings/SpinButton.h"

#include <QImage>
#include <QLabel>
#include <QToolButton>

namespace
{

using namespace sheettest;

// Runs each test on default label settings and puts the saved ones back afterwards. RunSpine
// carries a test's steps into the sheet; the expectations then read the stored settings once the
// command has returned.
class CSpinePageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        m_saved = AppSettings().m_spine;
        // Starting from the defaults, with L6 off, is what makes the list lengths and indexes in
        // the tests fixed numbers.
        AppSettings().m_spine = CSpineLabelSettings();
    }
    void TearDown() override
    {
        AppSettings().m_spine = m_saved;
        CCustomizeFixture::TearDown();
    }

    // Queues the script, brings the Spine page to the front, runs the caller's steps and closes
    // the sheet with the given button.
    void RunSpine(std::function<void(CPropCustomize&)> drive, int end = IDOK)
    {
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            ShowTab(sheet, " Spine");
            drive(sheet);
            // The steps may have closed the sheet themselves, as the test of typed sizes does;
            // then there is nothing left to click.
            if (sheet.isVisible())
                Click(sheet, end);
        }));
        RunCustomizeCommand();
    }

    // Returns a stretch of a list's entries. When the list is too short the whole list comes back,
    // so the comparison fails and prints what was there instead of reading past the end.
    static std::vector<std::string> Around(
        CPropCustomize& sheet, int id, std::size_t from, std::size_t count)
    {
        const std::vector<std::string> all = Items(sheet, id);
        if (from + count > all.size())
            return all;
        return { all.begin() + static_cast<long>(from),
            all.begin() + static_cast<long>(from + count) };
    }

    CSpineLabelSettings m_saved;
    CScriptedDialogs m_dialogs;
};

// With L6 included, the stretch from index 22 reads L4, L5, L6, S1, so L6 sits at 24, and that
// index is what OK stores.
TEST_F(CSpinePageTest, IncludeL6AddsTheL6EntriesAndL6ChosenIsStoredAs24)
{
    std::vector<std::string> vertebrae, interspaces;
    std::size_t vertebraCount = 0, interspaceCount = 0;
    RunSpine([&](CPropCustomize& sheet) {
        // Counted before the tick, so 29 and 27 are the lengths without the L6 entries.
        vertebraCount = Items(sheet, CPropSpine::kVertebraListId).size();
        interspaceCount = Items(sheet, CPropSpine::kInterspaceListId).size();
        Tick(sheet, CPropSpine::kL6Id);
        vertebrae = Around(sheet, CPropSpine::kVertebraListId, 22, 4);
        interspaces = Around(sheet, CPropSpine::kInterspaceListId, 21, 4);
        Choose(sheet, CPropSpine::kVertebraListId, "L6");
    });
    EXPECT_EQ(vertebraCount, 29u);
    EXPECT_EQ(interspaceCount, 27u);
    EXPECT_EQ(vertebrae, (std::vector<std::string> { "L4", "L5", "L6", "S1" }));
    EXPECT_EQ(
        interspaces, (std::vector<std::string> { "L4 - L5", "L5 - L6", "L6 - S1", "S1 - S2" }));
    EXPECT_TRUE(AppSettings().m_spine.l6);
    // The number has a meaning only together with the l6 flag: with L6 off, the same 24 stands for
    // S1.
    EXPECT_EQ(AppSettings().m_spine.vertebrae, 24);
}

// The choice follows the vertebra and not the index, so the stored number may change while the
// text does not.
TEST_F(CSpinePageTest, TurningL6OffMovesAChoiceOfAnL6EntryToItsNeighbour)
{
    struct Case {
        const char* vertebra;
        const char* interspace;
        const char* vertebraAfter;
        const char* interspaceAfter;
        int storedVertebra;
        int storedInterspace;
    };
    // L6 falls back to L5 at 23. S1 keeps its name but moves from 25 to 24, as the entry before it
    // goes. "L5 - L6" and "L6 - S1" both end on "L5 - S1" at 22, and "S1 - S2" moves from 24 to
    // 23. L4 lies before the L6 entry and stays at 22.
    const Case cases[] = { { "L6", "L5 - L6", "L5", "L5 - S1", 23, 22 },
        { "S1", "L6 - S1", "S1", "L5 - S1", 24, 22 },
        { "L4", "S1 - S2", "L4", "S1 - S2", 22, 23 } };
    for (const Case& c : cases) {
        std::string vertebra, interspace;
        RunSpine([&](CPropCustomize& sheet) {
            // Adds the entries that are chosen next. Each pass can begin this way because the one
            // before stored L6 as off.
            Tick(sheet, CPropSpine::kL6Id);
            Choose(sheet, CPropSpine::kVertebraListId, c.vertebra);
            Choose(sheet, CPropSpine::kInterspaceListId, c.interspace);
            // The second click takes the L6 entries out again while they may be the ones chosen.
            Tick(sheet, CPropSpine::kL6Id);
            vertebra = Text(sheet, CPropSpine::kVertebraListId);
            interspace = Text(sheet, CPropSpine::kInterspaceListId);
        });
        EXPECT_EQ(vertebra, c.vertebraAfter) << c.vertebra;
        EXPECT_EQ(interspace, c.interspaceAfter) << c.interspace;
        EXPECT_FALSE(AppSettings().m_spine.l6);
        EXPECT_EQ(AppSettings().m_spine.vertebrae, c.storedVertebra) << c.vertebra;
        EXPECT_EQ(AppSettings().m_spine.interspace, c.storedInterspace) << c.interspace;
    }
}

// The way back from storage: the flag has to be applied to the lists before the indexes are, or 24
// and 23 would select S1 and "S1 - S2".
TEST_F(CSpinePageTest, AStoredL6LabellingOpensOnItsL6Entries)
{
    AppSettings().m_spine.l6 = TRUE;
    AppSettings().m_spine.vertebrae = 24;
    AppSettings().m_spine.interspace = 23;
    // Makes the interspace button the one that is checked when the page opens.
    AppSettings().m_spine.labelType = 1;
    std::string vertebra, interspace;
    bool l6 = false, onInterspace = false;
    RunSpine(
        [&](CPropCustomize& sheet) {
            vertebra = Text(sheet, CPropSpine::kVertebraListId);
            interspace = Text(sheet, CPropSpine::kInterspaceListId);
            l6 = Checked(sheet, CPropSpine::kL6Id);
            onInterspace = Checked(sheet, CPropSpine::kInterspaceId);
        },
        IDCANCEL);
    EXPECT_EQ(vertebra, "L6");
    EXPECT_EQ(interspace, "L6 - S1");
    EXPECT_TRUE(l6);
    EXPECT_TRUE(onInterspace);
}

TEST_F(CSpinePageTest, EachKindOfLabelShowsItsSizesAndItsOwnPicture)
{
    // Twelve different values, so a size shown for the wrong kind of label, or width and height
    // exchanged, cannot go unnoticed.
    for (int i = 0; i < 12; ++i)
        AppSettings().m_spine.sizes[i] = 100 + i;
    std::vector<std::pair<std::string, std::string>> sizes;
    std::vector<QImage> shown;
    RunSpine([&](CPropCustomize& sheet) {
        auto* picture = Control<QLabel>(sheet, CPropSpine::kPictureId);
        ASSERT_NE(picture, nullptr);
        for (int category = 0; category < CPropSpine::kCategoryCount; ++category) {
            Tick(sheet, CPropSpine::kFirstCategoryId + category);
            sizes.emplace_back(
                Text(sheet, CPropSpine::kWidthId), Text(sheet, CPropSpine::kHeightId));
            // Grabs the label as it is drawn, so the comparison is between pictures as a user sees
            // them.
            shown.push_back(picture->grab().toImage());
        }
        // A changed size stays with its kind of label.
        Tick(sheet, CPropSpine::kFirstCategoryId + 2);
        // The third kind has its width at index 4. Another kind is chosen before OK, so the typed
        // value must be kept when the edits are filled anew.
        TypeOver(sheet, CPropSpine::kWidthId, "12.5");
        Tick(sheet, CPropSpine::kFirstCategoryId + 5);
    });
    // Checked before the loop, which indexes both vectors; they grow together, one entry for each
    // kind.
    ASSERT_EQ(sizes.size(), 6u);
    for (int category = 0; category < 6; ++category) {
        // Kind n uses sizes 2n and 2n + 1: for n = 2 that is 104 and 105.
        EXPECT_EQ(sizes[category].first, std::to_string(100 + 2 * category)) << category;
        EXPECT_EQ(sizes[category].second, std::to_string(101 + 2 * category)) << category;
        // Compares with the earlier pictures, which over the whole loop covers each pair once.
        for (int other = 0; other < category; ++other)
            EXPECT_NE(shown[category], shown[other]) << category << " " << other;
    }
    EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[4], 12.5);
    EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[5], 105.0);
}

// The reset changes the values but not which kind is chosen, so the edits must show the default
// sizes of the fifth kind, 20 and 8, without another click.
TEST_F(CSpinePageTest, ResetAllGivesTheDefaultsAndKeepsTheChosenKindOfLabel)
{
    AppSettings().m_spine.l6 = TRUE;
    AppSettings().m_spine.vertebrae = 24;
    AppSettings().m_spine.reverse = TRUE;
    AppSettings().m_spine.regions[1] = "Th";
    for (double& size : AppSettings().m_spine.sizes)
        size = 5;
    std::vector<std::string> afterReset;
    std::size_t vertebraCount = 0;
    RunSpine([&](CPropCustomize& sheet) {
        Tick(sheet, CPropSpine::kFirstCategoryId + 4);
        Click(sheet, CPropCustomize::kResetAllId);
        afterReset = { Text(sheet, CPropSpine::kWidthId), Text(sheet, CPropSpine::kHeightId),
            Text(sheet, CPropSpine::kVertebraListId), Text(sheet, CPropSpine::kFirstRegionId + 1) };
        vertebraCount = Items(sheet, CPropSpine::kVertebraListId).size();
    });
    EXPECT_EQ(afterReset, (std::vector<std::string> { "20", "8", "C1", "T" }));
    // The length without L6 again: the reset also took its entry out of the list.
    EXPECT_EQ(vertebraCount, 29u);
    // A freshly constructed record is the measure, so the test follows a change of the default
    // sizes.
    const CSpineLabelSettings defaults;
    EXPECT_FALSE(AppSettings().m_spine.l6);
    EXPECT_FALSE(AppSettings().m_spine.reverse);
    EXPECT_EQ(AppSettings().m_spine.vertebrae, 0);
    EXPECT_EQ(AppSettings().m_spine.regions[1], "T");
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[i], defaults.sizes[i]) << i;
}

// A step is one whole unit. From 1000 upwards nothing changes, and from 0.5 downwards the result
// is 0 and not -0.5.
TEST_F(CSpinePageTest, SpinStepsAreHeldBetweenNoneAndAThousand)
{
    AppSettings().m_spine.sizes[0] = 1000;
    AppSettings().m_spine.sizes[1] = 0.5;
    std::vector<std::string> shown;
    RunSpine([&](CPropCustomize& sheet) {
        auto arrow = [&](int id, bool up) {
            auto* spin = dynamic_cast<CSpinButton*>(Control<QWidget>(sheet, id));
            // Inside the lambda a failed assertion ends the lambda alone, and the script goes on
            // with its next step.
            ASSERT_NE(spin, nullptr);
            QToolButton* button = up ? spin->GetUpArrow() : spin->GetDownArrow();
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
            Pump();
        };
        arrow(CPropSpine::kWidthSpinId, true);
        arrow(CPropSpine::kHeightSpinId, false);
        shown = { Text(sheet, CPropSpine::kWidthId), Text(sheet, CPropSpine::kHeightId) };
        // A step taken after the texts were read: 999 in the settings shows that the upper end can
        // be left again.
        arrow(CPropSpine::kWidthSpinId, false);
    });
    EXPECT_EQ(shown, (std::vector<std::string> { "1000", "0" }));
    EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[0], 999.0);
    EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[1], 0.0);
}

// Unlike the zoom edit of the Settings page, a size is judged when OK is clicked, and a refused
// one keeps the sheet open and unsaved.
TEST_F(CSpinePageTest, ATypedSizeMustBeANumberWithinRangeOrTheSheetStaysOpen)
{
    struct Case {
        const char* typed;
        const char* lastMessage;
    };
    const Case cases[] = { { "1500", "Please enter a number between 0 and 1000." },
        { "4x", "Please enter a number." } };
    for (const Case& c : cases) {
        AppSettings().m_spine.sizes[0] = 20;
        // The message boxes of earlier cases stay in the list, so a new one shows as growth beyond
        // this count.
        const std::size_t before = m_dialogs.Boxes().size();
        bool stayedOpen = false;
        RunSpine([&](CPropCustomize& sheet) {
            TypeOver(sheet, CPropSpine::kWidthId, c.typed);
            Click(sheet, IDOK);
            stayedOpen = sheet.isVisible();
            // Closes the sheet here, so RunSpine finds it hidden and does not click OK a second
            // time.
            Click(sheet, IDCANCEL);
        });
        EXPECT_TRUE(stayedOpen) << c.typed;
        // Must be fatal: back() on an empty vector is undefined.
        ASSERT_GT(m_dialogs.Boxes().size(), before) << c.typed;
        EXPECT_EQ(m_dialogs.Boxes().back().text, c.lastMessage) << c.typed;
        // The size is still the 20 set at the start of the case, so nothing of the refused input
        // was stored.
        EXPECT_DOUBLE_EQ(AppSettings().m_spine.sizes[0], 20.0) << c.typed;
    }
}

} // namespace
