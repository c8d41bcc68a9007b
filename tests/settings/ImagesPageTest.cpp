// The Images page in the Customize sheet: per-row values that follow the Default row or keep
// their own, the greyed transfer groups, the range edit held to 55..100, "Reset All", and the
// decision whether an accepted change touches what an open study shows.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppModality.h"
#include "settings/PropImages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace
{

using namespace sheettest;

// These indices serve two ways: as the position in the settings tables and as the entry in the
// page's row list, where 0 is the Default row. They are looked up during static initialisation,
// before any fixture's SetUp has run.
const int kCt = CAppModality::ModalityIndex("CT");
const int kMr = CAppModality::ModalityIndex("MR");

// Tests here share one pattern: write the starting values into the tables behind AppModality(),
// run the sheet, then read the same tables back. Widgets may be touched only inside drive, so what
// a test needs afterwards is copied out into locals there.
class CImagesPageTest : public CCustomizeFixture
{
protected:
    // Runs the sheet on the Images page, lets drive work on it and ends as drive leaves it.
    void RunOnImages(std::function<void(CPropCustomize&, CPropImages&)> drive)
    {
        // The answer has to be in place before the command runs, because the command is what opens
        // the sheet. A failing ASSERT inside the lambda leaves only the lambda: drive is skipped,
        // but the test body after RunOnImages still continues.
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            // Qt gives keyboard focus only to widgets of the active window, and the range edit
            // test depends on focus really moving.
            Activate(sheet);
            ShowTab(sheet, "Images");
            CPropImages* page = PageOf<CPropImages>(sheet);
            ASSERT_NE(page, nullptr);
            drive(sheet, *page);
        }));
        RunCustomizeCommand();
    }

    CScriptedDialogs m_dialogs;
};

bool Checked(QWidget& page, int id)
{
    return Control(page, id)->isChecked();
}

bool Enabled(QWidget& page, int id)
{
    // Asked as a plain QWidget, so edits, boxes and radios can be tested alike. isEnabled is also
    // false when a parent widget is disabled, so a greyed group counts as greyed controls.
    return Control<QWidget>(page, id)->isEnabled();
}

constexpr int kUseDefaultOverride = CPropImages::kFirstUseDefaultId + CPropImages::kOverride;
constexpr int kUseDefaultZoom = CPropImages::kFirstUseDefaultId + CPropImages::kZoom;
// A radio's offset from kFirstOverrideId is the value that lands in overrideWL: this one, at
// offset 2, belongs to the 2 expected after "Reset All".
constexpr int kOverrideBySeries = CPropImages::kFirstOverrideId + 2;

// Row 0 has no other row to follow, so its "use default" boxes must be both unchecked and
// disabled. Its level range is automatic and cannot be changed, which also greys the minimum edit.
TEST_F(CImagesPageTest, TheDefaultRowHoldsConcreteValuesOnly)
{
    RunOnImages([&](CPropCustomize&, CPropImages& page) {
        EXPECT_EQ(Control<QComboBox>(page, CPropImages::kModalityId)->currentIndex(), 0);
        for (int g = 0; g < CPropImages::kGroupCount; ++g) {
            EXPECT_FALSE(Checked(page, CPropImages::kFirstUseDefaultId + g)) << g;
            EXPECT_FALSE(Enabled(page, CPropImages::kFirstUseDefaultId + g)) << g;
        }
        EXPECT_TRUE(Checked(page, CPropImages::kAutomaticId));
        EXPECT_FALSE(Enabled(page, CPropImages::kAutomaticId));
        EXPECT_FALSE(Enabled(page, CPropImages::kMinId));
    });
}

TEST_F(CImagesPageTest, TheTransferGroupsAreGreyedOnEveryRowAndPassThroughUnchanged)
{
    // The Default row, the CT row and the CT quality get differing values, so a page that wrote
    // one row's value over another's would show up in the comparison at the end.
    CModalitySettings& t = AppModality().m_modalityTables;
    t.compression[0] = 1;
    t.compression[kCt] = 0;
    t.imgQuality[kCt] = 20;
    // Copies, not references: t refers to the live tables, which the accepted sheet writes to.
    const CModalitySettings::Table compression = t.compression;
    const CModalitySettings::Table quality = t.imgQuality;
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        // One row of each kind: Default, CT with values set above, and MR as the fixture left it.
        for (int row : { 0, kCt, kMr }) {
            ChooseEntry(Control<QComboBox>(page, CPropImages::kModalityId), row);
            // The loop walks the ids as one span, from the first compression radio to the sixth
            // quality control. It relies on the two groups being numbered one after the other with
            // nothing else in between.
            for (int id = CPropImages::kFirstCompressionId; id <= CPropImages::kFirstQualityId + 5;
                 ++id) {
                EXPECT_FALSE(Checked(page, id)) << row << " " << id;
                EXPECT_FALSE(Enabled(page, id)) << row << " " << id;
            }
            for (int g : { CPropImages::kCompression, CPropImages::kQuality }) {
                EXPECT_FALSE(Checked(page, CPropImages::kFirstUseDefaultId + g)) << row;
                EXPECT_FALSE(Enabled(page, CPropImages::kFirstUseDefaultId + g)) << row;
            }
        }
        // Accepting matters here: with no radio checked in these groups, the page must hand back
        // the stored numbers and not derive new ones from its empty controls.
        Click(sheet, IDOK);
    });
    EXPECT_EQ(AppModality().m_modalityTables.compression, compression);
    EXPECT_EQ(AppModality().m_modalityTables.imgQuality, quality);
}

TEST_F(CImagesPageTest, ResetAllOnCtGivesAFixedRangeAndItsOwnOverride)
{
    // The current modality decides which row the page opens on, so no row has to be chosen in the
    // list.
    AppModality().m_currentModality = kCt;
    CModalitySettings& t = AppModality().m_modalityTables;
    // Starting values are the opposite of what the reset should give: automatic 1 becomes 0, the
    // followed override -1 becomes 2, compression 1 becomes 3, and the Default row's zoom 0
    // becomes 1.
    t.levelRangeAuto[kCt] = 1;
    t.overrideWL[kCt] = -1;
    t.compression[kCt] = 1;
    t.zoomFit[0] = 0;
    QString minText, maxText;
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        EXPECT_EQ(Control<QComboBox>(page, CPropImages::kModalityId)->currentIndex(), kCt);
        EXPECT_TRUE(Checked(page, kUseDefaultOverride));
        Click(sheet, CPropCustomize::kResetAllId);
        // On a modality row "automatic" stays available even when it is off, and turning it off is
        // what makes the minimum edit usable.
        EXPECT_FALSE(Checked(page, CPropImages::kAutomaticId));
        EXPECT_TRUE(Enabled(page, CPropImages::kAutomaticId));
        EXPECT_TRUE(Enabled(page, CPropImages::kMinId));
        minText = Control<QLineEdit>(page, CPropImages::kMinId)->text();
        maxText = Control<QLineEdit>(page, CPropImages::kMaxId)->text();
        EXPECT_FALSE(Checked(page, kUseDefaultOverride));
        EXPECT_TRUE(Checked(page, kOverrideBySeries));
        // Zoom goes the other way from the override: CT follows the Default row after the reset,
        // while the Default row itself gets the concrete value 1.
        EXPECT_TRUE(Checked(page, kUseDefaultZoom));
        Click(sheet, IDOK);
    });
    EXPECT_EQ(minText, "-1024");
    EXPECT_EQ(maxText, "3072");
    EXPECT_EQ(t.levelRangeAuto[kCt], 0);
    EXPECT_EQ(t.levelRangeMin[kCt], -1024);
    EXPECT_EQ(t.levelRangeMax[kCt], 3072);
    EXPECT_EQ(t.overrideWL[kCt], 2);
    EXPECT_EQ(t.compression[kCt], 3); // "Reset All" is the one way to the transfer values
    EXPECT_EQ(t.zoomFit[0], 1);
    // The reset reaches rows that were not on show. These modalities have different defaults, so a
    // reset that copied one row's values to the others would fail here.
    EXPECT_EQ(t.wlFilter[CAppModality::ModalityIndex("US")], 100);
    EXPECT_EQ(t.wlFilter[CAppModality::ModalityIndex("DR")], 75);
    EXPECT_EQ(t.overrideWL[kMr], 2);
    EXPECT_EQ(t.overrideWL[CAppModality::ModalityIndex("NM")], -1);
}

TEST_F(CImagesPageTest, TheRangeEditIsHeldToItsLimitsWhenLeft)
{
    struct Case {
        const char* typed;
        const char* shown;
        int stored;
    };
    const Case cases[] = { { "120", "100", 100 }, { "10", "55", 55 }, { "70", "70", 70 } };
    for (const Case& c : cases) {
        // Set again for each case, since the previous pass stored its own result. 95 differs from
        // the three expected values, so an edit that was ignored cannot pass.
        AppModality().m_modalityTables.wlFilter[0] = 95;
        QString shown;
        RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
            Type(page, CPropImages::kRangeId, c.typed);
            // The focus goes on to a radio of the override group.
            Control<QWidget>(page, CPropImages::kFirstOverrideId)->setFocus();
            // Lets the pending focus events run, so the edit has been corrected before its text is
            // read: "120" has become "100" by then.
            Pump();
            shown = Control<QLineEdit>(page, CPropImages::kRangeId)->text();
            Click(sheet, IDOK);
        });
        EXPECT_EQ(shown, c.shown) << c.typed;
        EXPECT_EQ(AppModality().m_modalityTables.wlFilter[0], c.stored) << c.typed;
    }
}

// A reversed pair is dropped as a whole: with 500 and 100 typed over 10 and 900, neither number is
// stored. Taking only one of them would leave a range the user did not ask for.
TEST_F(CImagesPageTest, MinAboveMaxKeepsTheRowsRange)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // A fixed range is needed first, because the edits are greyed while the range is automatic.
    t.levelRangeAuto[kMr] = 0;
    t.levelRangeMin[kMr] = 10;
    t.levelRangeMax[kMr] = 900;
    AppModality().m_currentModality = kMr;
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        Type(page, CPropImages::kMinId, "500");
        Type(page, CPropImages::kMaxId, "100");
        Click(sheet, IDOK);
    });
    EXPECT_EQ(t.levelRangeAuto[kMr], 0);
    EXPECT_EQ(t.levelRangeMin[kMr], 10);
    EXPECT_EQ(t.levelRangeMax[kMr], 900);

    // The second run starts from the 10..900 kept above and shows that a proper pair, including a
    // negative minimum, still gets through.
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        Type(page, CPropImages::kMinId, "-200");
        Type(page, CPropImages::kMaxId, "300");
        Click(sheet, IDOK);
    });
    EXPECT_EQ(t.levelRangeMin[kMr], -200);
    EXPECT_EQ(t.levelRangeMax[kMr], 300);
}

TEST_F(CImagesPageTest, UseDefaultFollowsTheDefaultRowAndItsOwnValueComesBack)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // MR starts with its own zoom (2, actual size) against the Default row's 1 (fit), and with an
    // override that follows the Default row's 3. The two groups are then switched in opposite
    // directions.
    t.zoomFit[0] = 1;
    t.zoomFit[kMr] = 2;
    t.overrideWL[0] = 3;
    t.overrideWL[kMr] = -1;
    AppModality().m_currentModality = kMr;
    // The flags start as false, so the checks after the run also fail if drive was not reached.
    bool actualSize = false;
    bool followsFit = false;
    bool radiosGreyed = false;
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        actualSize = Checked(page, CPropImages::kActualSizeId);
        ClickBox(page, kUseDefaultZoom);
        // Following is shown by the radios moving to the Default row's value, 2 to 1, and by their
        // being greyed. The stored value becomes -1, not a copy of the 1.
        followsFit
            = Checked(page, CPropImages::kFitId) && !Checked(page, CPropImages::kActualSizeId);
        radiosGreyed = !Enabled(page, CPropImages::kFitId);
        // The override's own value starts from what the Default row shows.
        ClickBox(page, kUseDefaultOverride);
        EXPECT_TRUE(Checked(page, CPropImages::kFirstOverrideId + 3));
        ClickBox(page, CPropImages::kFirstOverrideId + 1);
        Click(sheet, IDOK);
    });
    EXPECT_TRUE(actualSize);
    EXPECT_TRUE(followsFit);
    EXPECT_TRUE(radiosGreyed);
    EXPECT_EQ(t.zoomFit[kMr], -1);
    EXPECT_EQ(t.overrideWL[kMr], 1);
    // Giving MR its own override must not write through to the row it was following.
    EXPECT_EQ(t.overrideWL[0], 3);
}

TEST_F(CImagesPageTest, ValuesEditedOnOneRowStayWhenAnotherRowIsShownAndCancelKeepsNone)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    t.stretch[kCt] = 1;
    t.stretch[kMr] = 1;
    // Taken by value, since t changes with the accepted run.
    const CModalitySettings::Table before = t.stretch;
    // Both runs use the same steps and differ only in the closing button. The cancelled run goes
    // first, while the table still holds its starting values.
    auto edit = [&](CPropCustomize& sheet, CPropImages& page, int button) {
        auto* rows = Control<QComboBox>(page, CPropImages::kModalityId);
        ChooseEntry(rows, kCt);
        ClickBox(page, CPropImages::kBilinearId);
        // Going to MR and back makes the page store CT's controls and load them again. Bilinear
        // must still be checked, and MR, which was only looked at, must keep its 1.
        ChooseEntry(rows, kMr);
        ChooseEntry(rows, kCt);
        EXPECT_TRUE(Checked(page, CPropImages::kBilinearId));
        Click(sheet, button);
    };
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) { edit(sheet, page, IDCANCEL); });
    EXPECT_EQ(t.stretch, before);
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) { edit(sheet, page, IDOK); });
    EXPECT_EQ(t.stretch[kCt], 2);
    EXPECT_EQ(t.stretch[kMr], 1);
}

// Leaving an emptied edit rewrites it only when its clamped value (55) differs from the row's.
TEST_F(CImagesPageTest, AnEmptyRangeOnARowAtTheMinimumIsRefusedAndTheSheetStaysOpen)
{
    // Starting at 55 is what leaves the edit blank until OK is clicked. From 95, leaving it would
    // already have put 55 into it, and there would be nothing to refuse.
    AppModality().m_modalityTables.wlFilter[0] = 55;
    bool open = false;
    RunOnImages([&](CPropCustomize& sheet, CPropImages& page) {
        auto* edit = Control<QLineEdit>(page, CPropImages::kRangeId);
        edit->setFocus();
        edit->clear();
        Click(sheet, IDOK);
        // Read during the run, because the reference to the sheet is good only while drive works
        // on it.
        open = sheet.isVisible();
    });
    EXPECT_TRUE(open);
    // Guards the next line: back() on an empty list is undefined.
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Please enter an integer.");
}

// ---- Whether an accepted change touches an open study ----

TEST(ImagesRefreshDecisionTest, OnlyWhatChangesAnOpenStudysImagesCounts)
{
    struct Case {
        const char* what;
        std::function<void(CModalitySettings&)> edit;
        bool ctOpen;
        bool expected;
    };
    // CT has its own override (2) but follows the Default row's range (-1, so 95). This lets the
    // cases change a Default value that CT ignores and one that it takes over.
    auto base = [] {
        CModalitySettings t;
        t.compression[0] = 2;
        t.compression[kCt] = 3;
        t.imgQuality[0] = 1;
        t.imgQuality[kCt] = -1;
        t.overrideWL[0] = 0;
        t.overrideWL[kCt] = 2;
        t.wlFilter[0] = 95;
        t.wlFilter[kCt] = -1;
        return t;
    };
    const Case cases[] = {
        { "automatic counts as wavelet", [](CModalitySettings& t) { t.compression[0] = 128; }, true,
            false },
        { "JPEG instead of wavelet", [](CModalitySettings& t) { t.compression[kCt] = 1; }, true,
            true },
        { "quality while wavelet", [](CModalitySettings& t) { t.imgQuality[kCt] = 10; }, true,
            true },
        { "own override", [](CModalitySettings& t) { t.overrideWL[kCt] = 3; }, true, true },
        { "default override CT does not follow", [](CModalitySettings& t) { t.overrideWL[0] = 1; },
            true, false },
        { "range while an override applies", [](CModalitySettings& t) { t.wlFilter[0] = 80; }, true,
            true },
        { "range without override",
            [](CModalitySettings& t) {
                // CT moves from its own 2 to following the Default row's 0, so the override in
                // effect changes and the answer is true even though the range no longer applies.
                t.overrideWL[kCt] = -1;
                t.wlFilter[0] = 80;
            },
            true, true }, // the override itself changed
        { "zoom and interpolation",
            [](CModalitySettings& t) {
                t.zoomFit[kCt] = 2;
                t.stretch[kCt] = 1;
                t.levelRangeMin[kCt] = 5;
            },
            true, false },
        { "a modality no study has", [](CModalitySettings& t) { t.overrideWL[kCt] = 3; }, false,
            false },
    };
    for (const Case& c : cases) {
        // Two separate calls give equal tables, so the edit is the only difference between them.
        const CModalitySettings before = base();
        CModalitySettings after = base();
        c.edit(after);
        const bool ctOpen = c.ctOpen;
        // Only the CT row can be reported as open. A change to the Default row therefore counts
        // only through CT following it: wlFilter[0] does, overrideWL[0] does not.
        EXPECT_EQ(CPropImages::ChangesOpenStudy(
                      before, after, [&](int row) { return ctOpen && row == kCt; }),
            c.expected)
            << c.what;
    }

    // Changes that matter only under another setting: the quality while JPEG is in force, the
    // range while no override is.
    auto ctOpen = [](int row) { return row == kCt; };
    // The same quality edit, -1 to 10, counted in the table above. Here CT is on JPEG in both
    // states, and it no longer does.
    CModalitySettings before = base();
    before.compression[kCt] = 1;
    CModalitySettings after = before;
    after.imgQuality[kCt] = 10;
    EXPECT_FALSE(CPropImages::ChangesOpenStudy(before, after, ctOpen));
    before = base();
    // With the override at 0 before and after, moving CT's range from the followed 95 to its own
    // 60 leaves the images as they are.
    before.overrideWL[kCt] = 0;
    after = before;
    after.wlFilter[kCt] = 60;
    EXPECT_FALSE(CPropImages::ChangesOpenStudy(before, after, ctOpen));
}

} // namespace
