// The Customize sheet as its menu command runs it: its tabs, "Reset All" in the Apply place,
// what OK and Cancel keep, a sheet without pages, and the framework's checks of typed values.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppLife.h"
#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "settings/DataExchange.h"
#include "settings/PropAdvanced.h"
#include "settings/PropColors.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

using namespace sheettest;

// Runs the whole Customize sheet and checks what its buttons let through to the application, then
// checks the typed-number exchange on a bare page. A sheet test first queues a driver in
// m_dialogs, then starts the sheet. The modal run hands the shown sheet to that driver, which
// clicks and types in it and notes what it sees in locals captured by reference. What must hold
// after OK or Cancel is checked once the run has returned. The data exchange tests at the end need
// no sheet and call the parsing and exchange functions directly.
class CCustomizeSheetTest : public CCustomizeFixture
{
protected:
    CScriptedDialogs m_dialogs;
};

TEST_F(CCustomizeSheetTest, AllPagesShowTheirTabsInOrderAndApplyReadsResetAll)
{
    std::vector<std::string> tabs;
    QString resetText;
    bool resetEnabled = false;
    UINT activeBit = 0;
    std::vector<std::string> captions;
    // The answer is queued before the command runs, because the command opens the sheet and comes
    // back only when the sheet has ended. That also keeps the locals captured by reference alive
    // for as long as the driver needs them.
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        tabs = TabTexts(sheet);
        resetText = sheet.GetResetAllButton()->text();
        resetEnabled = sheet.GetResetAllButton()->isEnabled();
        activeBit = sheet.GetActivePageBit();
        captions.push_back(sheet.windowTitle().toStdString());
        // The leading space belongs to the caption. ShowTab compares whole captions, so "Spine"
        // without it would end in "no tab".
        ShowTab(sheet, " Spine");
        // The bit belongs to the page and does not follow from the tab's position: this is the
        // ninth tab, yet its bit is 0x400, and Colors is the seventh with 0x100.
        EXPECT_EQ(sheet.GetActivePageBit(), 0x400u);
        ShowTab(sheet, "Colors");
        EXPECT_EQ(sheet.GetActivePageBit(), 0x100u);
        Click(sheet, IDCANCEL);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(tabs,
        (std::vector<std::string> { "Settings", "View", "Layout", "Images", "Dicom fields",
            "Hash marks", "Colors", "Advanced", " Spine" }));
    EXPECT_EQ(resetText, "Reset All");
    EXPECT_TRUE(resetEnabled);
    EXPECT_EQ(activeBit, 0x1u); // the first tab is shown first
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Customize " + AppLife().GetProductName());
}

// "Reset All" changes only the shown page's controls; the application hears of nothing until
// OK, and a page never opened hands back the application's own values.
TEST_F(CCustomizeSheetTest, ResetAllAppliesNothingAndAnUnopenedPageKeepsTheApplicationsValues)
{
    AppSettings().m_colors[CAppSettings::kGroup2Col] = 0x102030;
    AppModality().m_modalityTables.dicomCompress[0] = 1;
    // A marker entry: as long as the trace still equals it, nothing has been applied, and after OK
    // it must differ.
    AppSettings().m_applyTrace = { "before" };
    std::vector<std::string> traceAfterReset;
    // Start values that the checks below would refuse, so a driver that never ran cannot pass
    // unnoticed.
    int compressAfterReset = -9;
    bool advancedMade = true;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Colors");
        Click(sheet, CPropCustomize::kResetAllId);
        auto* colors = sheet.GetColorsPage();
        EXPECT_EQ(colors->GetWorkingColor(CAppSettings::kGroup2Col), 0xAA00AAu);
        traceAfterReset = AppSettings().m_applyTrace;
        compressAfterReset = AppModality().m_modalityTables.dicomCompress[0];
        // Read after the reset and before OK, which shows that "Reset All" did not create the
        // controls of a page that was not opened.
        advancedMade = sheet.GetAdvancedPage()->IsCreated();
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(traceAfterReset, std::vector<std::string> { "before" });
    EXPECT_EQ(compressAfterReset, 1);
    EXPECT_FALSE(advancedMade);
    // The Colors page was reset and accepted; the Advanced page was never opened.
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kGroup2Col], 0xAA00AAu);
    EXPECT_EQ(AppModality().m_modalityTables.dicomCompress[0], 1);
    EXPECT_NE(AppSettings().m_applyTrace, std::vector<std::string> { "before" });
}

TEST_F(CCustomizeSheetTest, CancelAfterEditsOrAfterResetAllLeavesTheProfileAsItWas)
{
    StoreOverlayFontSize(9);
    AppSettings().m_colors[CAppSettings::kAnnotPenCol] = 0x00FF10;
    // Writes the colour set above to the profile before the snapshot. Otherwise the save after
    // Cancel would itself change the profile and the comparison would fail.
    AppSettings().SaveSettings(FALSE);
    const auto before = Snapshot();
    const DWORD annotations = AppSettings().m_colors[CAppSettings::kAnnotPenCol];
    // A copy, not a reference, so that a change made by the sheet would show against it.
    const CModalitySettings tables = AppModality().m_modalityTables;

    struct Case {
        const char* what;
        bool resetColors;
        bool typeFontSize;
        bool resetAdvanced;
    };
    // In "both" the Colors page is reset, 12 is typed on the Advanced page and that page is then
    // reset too, so a reset also lands on a page already edited by hand.
    const Case cases[] = { { "edits", false, true, false }, { "reset all", true, false, true },
        { "both", true, true, true } };
    for (const Case& c : cases) {
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            ShowTab(sheet, "Colors");
            if (c.resetColors)
                Click(sheet, CPropCustomize::kResetAllId);
            ShowTab(sheet, "Advanced");
            if (c.typeFontSize)
                Type(sheet, CPropAdvanced::kFontSizeId, "12");
            if (c.resetAdvanced)
                Click(sheet, CPropCustomize::kResetAllId);
            Click(sheet, IDCANCEL);
        }));
        RunCustomizeCommand();
        // Cancelled edits that had slipped into the settings in memory would reach the profile
        // only with this save.
        AppSettings().SaveSettings(FALSE);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(AppSettings().m_colors[CAppSettings::kAnnotPenCol], annotations) << c.what;
        EXPECT_EQ(AppModality().m_modalityTables.dicomCompress, tables.dicomCompress) << c.what;
        EXPECT_EQ(GetOverlayFontSize(), 9) << c.what;
    }
}

TEST_F(CCustomizeSheetTest, ASheetWithoutPagesShowsNothingAndAppliesNothing)
{
    AppSettings().m_applyTrace = { "before" };
    int pages = -1;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        pages = sheet.GetTabWidget()->count();
        EXPECT_EQ(sheet.GetActivePage(), nullptr);
        Click(sheet, IDOK);
    }));
    // Called directly with an empty page mask, since the menu command takes no mask.
    AppSettings().RunCustomizeSheet(0);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(AppSettings().m_applyTrace, std::vector<std::string> { "before" });

    // Run for real, it returns at once without a modal loop.
    CCustomizeSettings record;
    CPropCustomize sheet("Customize", &record, 0, 0);
    EXPECT_EQ(sheet.exec(), IDCANCEL);
}

// The checks of a typed whole number, as a page's data exchange makes them.
TEST(CDataExchangeTest, WholeNumbersAreReadAsTheFrameworkReadsThem)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Blanks around the number are accepted, while anything else after it refuses the whole text.
    // 2147483647 is the largest int, so 2147483648 must be refused and not wrap round to a
    // negative value; -2147483649 is one below the smallest.
    const Case cases[] = { { "42", true, 42 }, { "  -7\t", true, -7 }, { "+3", true, 3 },
        { "", false, 0 }, { "   ", false, 0 }, { "12x", false, 0 }, { "1 2", false, 0 },
        { "-", false, 0 }, { "2147483647", true, 2147483647 }, { "2147483648", false, 0 },
        { "-2147483649", false, 0 } };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(ParseWholeNumber(c.text, value), c.ok) << '"' << c.text << '"';
        // After a refusal the content of value is left open, so it is compared only for accepted
        // text.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(CDataExchangeTest, ARefusedValueSaysWhyFocusesItsEditAndStopsTheExchange)
{
    CScriptedDialogs dialogs;
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* first = new QLineEdit("abc", &page);
    auto* second = new QLineEdit("300", &page);
    auto* third = new QLineEdit("5", &page);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(third);
    page.show();
    // Focus goes to an edit only in the active window: on a busy display activation takes a
    // while.
    Activate(page);

    int a = 1, b = 2, c = 3;
    {
        // TRUE reads from the edits into the variables. "abc" is refused, so a keeps 1, and the
        // "5" in the third edit is not read, so c keeps 3. A failure sticks to its exchange
        // object, which is why each round below makes a new one.
        CDataExchange dx(&page, TRUE);
        DDX_Text(dx, first, a);
        DDX_Text(dx, third, c);
        EXPECT_TRUE(dx.Failed());
    }
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Please enter an integer.");
    EXPECT_EQ(dialogs.Boxes()[0].flags & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3); // nothing after the failure is exchanged

    {
        CDataExchange dx(&page, TRUE);
        // "300" is a whole number and passes this step; it is the range check after it that
        // refuses it.
        DDX_Text(dx, second, b);
        DDV_MinMaxInt(dx, second, b, 1, 100);
        DDX_Text(dx, third, c);
        EXPECT_TRUE(dx.Failed());
    }
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, "Please enter an integer between 1 and 100.");
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(c, 3);

    {
        // FALSE goes the other way, from the variable into the edit. The 500 given to the range
        // check lies outside 1 to 100 on purpose, and still no third message box may appear.
        CDataExchange dx(&page, FALSE);
        b = 64;
        DDX_Text(dx, second, b);
        DDV_MinMaxInt(dx, second, 500, 1, 100); // only checked when saving
        EXPECT_FALSE(dx.Failed());
    }
    EXPECT_EQ(second->text(), "64");
    EXPECT_EQ(dialogs.Boxes().size(), 2u);
}

} // namespace
