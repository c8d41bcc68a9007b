// The print card's control bar: which controls a page and a printer list enable, the printers
// of the configuration, and the card's settings read back from the profile.
#include "PrintCardFixture.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "base/StateText.h"
#include "settings/IntRangeEdit.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace printtest;

namespace
{

// Drives the print card the way a user and the profile do, and checks the control bar after each
// step. Most tests change one input (configured printers, road, drop mode, grid or profile texts),
// let the card react, then read the result back from the dialog's controls and the card's getters.
// Card, dialog and page are shared between the cases of a table, so a loop has to reset or
// overwrite whatever its cases vary before it checks anything. Images get onto the page through
// drops, through showing the card while a grid panel is active, or not at all, and several
// controls take part only once the page is filled.
class CPrintCardControlsTest : public CPrintCardTest
{
protected:
    // A grab kept for a look by eye when QB_PRINT_SHOTS names a folder.
    static void KeepShotForEye(const QImage& shot)
    {
        if (const char* folder = std::getenv("QB_PRINT_SHOTS"))
            shot.save(QString::fromLocal8Bit(folder) + "/print-card.png");
    }
    QRect FrameRect() const { return m_print->GetFrame()->geometry(); }
};

} // namespace

// Print and the Windows button need only a filled page, while the DICOM button needs a filled page
// and at least one printer. The two groups of settings then follow the road that ends up checked,
// so on a filled page exactly one group is enabled.
TEST_F(CPrintCardControlsTest, ControlsFollowThePageThePrintersAndTheRoad)
{
    struct Case {
        const char* name;
        bool filled, printers, dicom;
        // afterwards
        bool print, windows, dicomButton, windowsGroup, dicomGroup, dicomChecked;
    };
    // The road asked for and the road checked afterwards differ in one row: "filled, none, dicom"
    // sets dicom to true but expects dicomChecked false and the Windows group enabled.
    const Case cases[] = {
        { "empty, none, windows", false, false, false, false, false, false, false, false, false },
        // An empty page keeps the DICOM road even without printers.
        { "empty, none, dicom", false, false, true, false, false, false, false, false, true },
        { "empty, printers, dicom", false, true, true, false, false, false, false, false, true },
        { "filled, none, windows", true, false, false, true, true, false, true, false, false },
        // The first images on the page switch a DICOM road without printers to Windows.
        { "filled, none, dicom", true, false, true, true, true, false, true, false, false },
        { "filled, printers, windows", true, true, false, true, true, true, true, false, false },
        { "filled, printers, dicom", true, true, true, true, true, true, false, true, true },
    };
    for (const Case& c : cases) {
        m_print->ClearAll();
        // The configuration and the lists filled from it are both emptied, so that a case without
        // printers does not see the printer of the case before it.
        AppPlugins().m_pPrintConfig.reset();
        m_dialog->ClearLists();
        if (c.printers)
            ArriveConfiguration(kOnePrinter);
        // Guards the table itself: if the list did not match the case, the checks below would test
        // another row.
        ASSERT_EQ(m_dialog->GetPrinterList()->count() > 0, c.printers) << c.name;
        // Road and controls are set while the page is still empty, because the switch from DICOM
        // to Windows is expected from the drop that follows.
        m_dialog->SetRoad(c.dicom);
        m_print->UpdateControls();
        if (c.filled) {
            m_dialog->SetDropMode(kDropSingle);
            ASSERT_TRUE(DropOnCard(ShownSeries(0), QPoint(10, 10))) << c.name;
        }
        EXPECT_EQ(Enabled(CPrintControlDlg::kPrintId), c.print) << c.name;
        EXPECT_EQ(Enabled(CPrintControlDlg::kWindowsId), c.windows) << c.name;
        EXPECT_EQ(Enabled(CPrintControlDlg::kDicomId), c.dicomButton) << c.name;
        for (int id : { CPrintControlDlg::kPreviewId, CPrintControlDlg::kColumnsId,
                 CPrintControlDlg::kRowsSpinId })
            EXPECT_EQ(Enabled(id), c.windowsGroup) << c.name << " " << id;
        for (int id : { CPrintControlDlg::kSettingsId, CPrintControlDlg::kPrinterListId,
                 CPrintControlDlg::kLayoutId })
            EXPECT_EQ(Enabled(id), c.dicomGroup) << c.name << " " << id;
        EXPECT_EQ(Checked(CPrintControlDlg::kDicomId), c.dicomChecked) << c.name;
        // The two road buttons exclude each other, so Windows must show the opposite of DICOM.
        EXPECT_NE(Checked(CPrintControlDlg::kWindowsId), c.dicomChecked) << c.name;
        EXPECT_EQ(Enabled(CPrintControlDlg::kClearAllId), c.filled) << c.name;
        EXPECT_TRUE(Enabled(CPrintControlDlg::kCancelId)) << c.name;
    }
}

TEST_F(CPrintCardControlsTest, ThePrinterListHoldsTheConfiguredPrintersSortedWithoutCase)
{
    // Once C++ has read the escapes, Alpha's formats are 3,1 then two backslashes, 1,2, one
    // backslash and 2,1. The doubled backslash marks the format after it as the preselected one.
    // The STORAGE entry must not reach the list, while LOCALPRINTER counts as a printer.
    ArriveConfiguration("[[COMMUNICATION]]\n"
                        "[beta]\nType = PRINTER\nDisplayFormat = 2,2\n"
                        "[Alpha]\nType = PRINTER\nDisplayFormat = 3,1\\\\1,2\\2,1\n"
                        "[store]\nType = STORAGE\n"
                        "[gamma]\nType = LOCALPRINTER\n");
    QComboBox* list = m_dialog->GetPrinterList();
    ASSERT_EQ(list->count(), 3);
    const char* expected[] = { "alpha", "beta", "gamma" };
    // Compared without case, because only the order matters here: "Alpha" stands second in the
    // configuration but sorts before "beta".
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(strcasecmp(list->itemText(i).toLatin1().constData(), expected[i]), 0) << i;
    // The first is selected and its layouts loaded, the preselected one chosen.
    EXPECT_EQ(list->currentIndex(), 0);
    QComboBox* layouts = m_dialog->GetLayoutList();
    ASSERT_EQ(layouts->count(), 3);
    EXPECT_EQ(layouts->itemText(0), "1,2");
    EXPECT_EQ(layouts->itemText(1), "2,1");
    EXPECT_EQ(layouts->itemText(2), "3,1");
    EXPECT_EQ(layouts->currentText(), "1,2"); // after two backslashes
    // Another printer chosen: its layouts.
    list->setCurrentIndex(1);
    // The handler is called directly, so the check does not depend on whether setting the index
    // from code already triggers it.
    m_dialog->OnPrinterChanged();
    ASSERT_EQ(layouts->count(), 1);
    EXPECT_EQ(layouts->currentText(), "2,2");
    // The selection names the printer and its occurrence; a missing one selects nothing.
    const std::string selected = m_dialog->GetSelectedPrinterText();
    // Moves away from beta first, so that finding index 1 again proves that the text restored it.
    list->setCurrentIndex(2);
    EXPECT_TRUE(m_dialog->SelectPrinterFromText(selected));
    EXPECT_EQ(list->currentIndex(), 1);
    std::string second;
    AppendStringToken(second, list->itemText(1).toLatin1().toStdString());
    // Asks for the second printer named beta. There is only one, so the selection fails and index
    // 1 stays as it was.
    AppendIntToken(second, 2);
    EXPECT_FALSE(m_dialog->SelectPrinterFromText(second));
    EXPECT_FALSE(m_dialog->SelectPrinterFromText("garbage"));
    EXPECT_EQ(list->currentIndex(), 1);
    // The study closing empties page and lists.
    m_print->Refresh();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(layouts->count(), 0);
}

TEST_F(CPrintCardControlsTest, ProfileTextsThatDoNotReadGiveTheDefaults)
{
    // With the section gone, Layout has no stored frame and computes one. It is kept before any
    // case writes to the profile, as the reference for rows whose sizes are refused.
    AppProfile().DeleteProfileSection("PrintPanel");
    m_print->Layout();
    const QRect computed = FrameRect();
    struct Case {
        int dropMode;
        const char* colRow;
        const char* sizes;
        int mode, columns, rows;
        QRect frame; // empty: the computed one
    };
    // Stored drop modes 1 to 4 are accepted, and 0 and 5 fall back to Series. A grid text that
    // does not give two numbers is dropped whole, so "x 2" gives 1 by 1 and not 1 by 2. Two
    // numbers that do read are limited one by one: "9 0" becomes 8 columns and 1 row. Sizes need
    // four numbers, and a frame partly off the screen, such as one at -20, is kept.
    const Case cases[] = {
        { 0, "3", "10 20 300", kDropSeries, 1, 1, QRect() },
        { 5, "x 2", "", kDropSeries, 1, 1, QRect() },
        { 1, "2 4", "15 25 640 480", kDropSingle, 2, 4, QRect(15, 25, 640, 480) },
        { 3, "9 0", "30 40 500 400", kDropStudy, 8, 1, QRect(30, 40, 500, 400) },
        { 4, "3 3", "-20 12 600 420", kDropPrompt, 3, 3, QRect(-20, 12, 600, 420) },
        // A place on no present screen gives the computed frame.
        { 2, "1 2", "5000 5000 640 480", kDropSeries, 1, 2, QRect() },
    };
    for (const Case& c : cases) {
        AppProfile().WriteProfileInt("PrintPanel", "DropMode", c.dropMode);
        AppProfile().WriteProfileString("PrintPanel", "ColRow", c.colRow);
        AppProfile().WriteProfileString("PrintPanel", "Sizes", c.sizes);
        m_print->Layout();
        EXPECT_EQ(m_dialog->GetDropMode(), c.mode) << c.dropMode;
        EXPECT_EQ(m_print->GetColumns(), c.columns) << c.colRow;
        EXPECT_EQ(m_print->GetRows(), c.rows) << c.colRow;
        EXPECT_EQ(FrameRect(), c.frame.isEmpty() ? computed : c.frame) << c.sizes;
    }
    // The screen is 1024 x 768: cells of 102, gaps of 12, a frame two cells high below the bar.
    EXPECT_EQ(m_print->GetCellWidth(), 102);
    EXPECT_EQ(m_print->GetCellHeight(), 102);
    EXPECT_EQ(m_print->GetGap(), 12);
    EXPECT_EQ(computed.left(), 512 - m_dialog->width() / 2);
    // Two cells and three gaps (above, between and below) make 204 + 36 = 240, so the top lies 120
    // above the screen's middle, at 264.
    EXPECT_EQ(computed.top(), 384 - (2 * 102 + 3 * 12) / 2);
}

TEST_F(CPrintCardControlsTest, TheGridEditsAndArrowsStayWithinOneToEight)
{
    // The grid edits take part once images are on the page.
    m_dialog->SetDropMode(kDropSingle);
    ASSERT_TRUE(DropOnCard(ShownSeries(0), QPoint(10, 10)));
    CIntRangeEdit* columns = m_dialog->GetColumnsEdit();
    EXPECT_EQ(columns->maxLength(), 3);
    // Values out of range are pulled to the nearest end and not refused: 12 becomes 8, and 0 rows
    // become 1.
    m_print->SetColumns(12);
    EXPECT_EQ(columns->text(), "8");
    m_print->SetRows(0);
    EXPECT_EQ(m_print->GetRows(), 1);
    // The up arrow reports -1 and adds one.
    QWidget* spin = m_dialog->GetControl(CPrintControlDlg::kColumnsSpinId);
    auto* up = spin->findChild<QAbstractButton*>("up");
    auto* down = spin->findChild<QAbstractButton*>("down");
    ASSERT_NE(up, nullptr);
    columns->setText("3");
    up->click();
    EXPECT_EQ(columns->text(), "4");
    down->click();
    down->click();
    EXPECT_EQ(columns->text(), "2");
    // The delta is subtracted: the single row left by SetRows(0) minus -2 gives 3.
    EXPECT_EQ(m_dialog->OnDeltaPos(CPrintControlDlg::kRowsSpinId, -2), 0);
    EXPECT_EQ(m_print->GetRows(), 3);
    // An emptied edit counts as one column, so the grid never has zero columns while the user is
    // typing.
    columns->setText("");
    EXPECT_EQ(m_print->GetColumns(), 1);
}

TEST_F(CPrintCardControlsTest, TheShownCardTakesTheActivePanelWhenItsPageIsEmpty)
{
    // The card is hidden first, so that the later call really shows it; the empty page takes the
    // active panel at that moment.
    AppPlugins().ShowPrintCard(FALSE, FALSE);
    CImagePanel* source = ShownSeries(0);
    ASSERT_NE(source, nullptr);
    AppActive().SetActivePanel(source, TRUE);
    m_dialog->SetDropMode(kDropSeries);
    AppPlugins().ShowPrintCard(TRUE, TRUE);
    Settle();
    EXPECT_EQ(PageImages(), m_series[0]);
    // Shown again with images on the page: nothing more comes.
    AppPlugins().ShowPrintCard(FALSE, FALSE);
    AppPlugins().ShowPrintCard(TRUE, TRUE);
    // Series 1 has seven images, so taking the panel a second time would give 14.
    EXPECT_EQ(m_print->m_imagePanels.size(), 7u);
    // "Cancel" hides the card and keeps the page.
    Click(CPrintControlDlg::kCancelId);
    EXPECT_FALSE(m_print->GetFrame()->isVisible());
    EXPECT_EQ(m_print->m_imagePanels.size(), 7u);
}

TEST_F(CPrintCardControlsTest, TheSharedTextsCarryPrinterRoadModeAndGrid)
{
    ArriveConfiguration(kOnePrinter);
    m_dialog->SetRoad(true);
    m_dialog->SetDropMode(kDropPrompt);
    m_print->SetColumns(3);
    m_print->SetRows(2);
    const std::string page = m_print->GetPageSettingsText();
    const std::string dicom = m_print->GetDicomSettingsText();
    // Each token is its length, a space and its characters: "dropmode" has 8, "prompt" 6 and
    // "wincolrow" 9. No separator follows a token, which is why the next length touches the word
    // before it.
    EXPECT_NE(page.find("8 dropmode6 prompt9 wincolrow"), std::string::npos) << page;
    EXPECT_NE(dicom.find("10 dcmprinter"), std::string::npos) << dicom;
    EXPECT_NE(dicom.find("8 winordcm3 dcm"), std::string::npos) << dicom;

    // Every setting is moved away from the saved one, so the checks after ApplySettingsText can
    // pass only if the text brought it back.
    m_dialog->SetRoad(false);
    m_dialog->SetDropMode(kDropSingle);
    m_print->SetColumns(1);
    m_print->SetRows(1);
    // Both texts are applied as one string, which works because every token carries its own
    // length.
    m_print->ApplySettingsText(page + dicom);
    EXPECT_EQ(m_dialog->GetDropMode(), kDropPrompt);
    EXPECT_EQ(m_print->GetColumns(), 3);
    EXPECT_EQ(m_print->GetRows(), 2);
    EXPECT_TRUE(m_dialog->IsDicomRoad());
    // A grid text that does not read gives one by one; an unknown key is skipped.
    std::string odd;
    // Keys and values alternate. The value "x" of the unknown key must be skipped with it, or
    // "dropmode" would be taken for a value. An unknown mode word gives Single, unlike an
    // unreadable mode number in the profile, which gives Series.
    for (const char* token : { "wincolrow", "7 ", "other", "x", "dropmode", "nonsense" })
        AppendStringToken(odd, token);
    m_print->ApplySettingsText(odd);
    EXPECT_EQ(m_print->GetColumns(), 1);
    EXPECT_EQ(m_print->GetRows(), 1);
    EXPECT_EQ(m_dialog->GetDropMode(), kDropSingle);
}

TEST_F(CPrintCardControlsTest, TheStudyClosingEmptiesThePageAndThePrinterList)
{
    ArriveConfiguration(kOnePrinter);
    ASSERT_EQ(m_dialog->GetPrinterList()->count(), 1);
    ASSERT_TRUE(DropOnCard(ShownSeries(1), QPoint(10, 10)));
    // The default Series mode brings all ten images of the second series, so there are several
    // panels to take down.
    ASSERT_EQ(m_print->m_imagePanels.size(), 10u);
    // The page's panels hold the study's images: they go before the images do.
    AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    Settle();
    EXPECT_TRUE(m_print->m_imagePanels.empty());
    EXPECT_EQ(m_dialog->GetPrinterList()->count(), 0);
    EXPECT_EQ(m_dialog->GetLayoutList()->count(), 0);
    EXPECT_FALSE(Enabled(CPrintControlDlg::kPrintId));
}

TEST_F(CPrintCardControlsTest, TheCardShowsItsInvitationAndThenItsImagesInFrames)
{
    auto dark = [](const QImage& shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qGray(shot.pixel(x, y)) < 60;
        return n;
    };
    QImage empty = m_print->viewport()->grab().toImage();
    // Near the bottom right corner no letters are expected, so the plain background shows.
    EXPECT_EQ(empty.pixel(empty.width() - 2, empty.height() - 2), qRgb(170, 170, 170));
    EXPECT_GT(dark(empty), 100); // the invitation's letters

    ShownSeries(0)->UseLightWindowLevel(4096, 2048, FALSE, FALSE, FALSE);
    m_dialog->SetDropMode(kDropSingle);
    for (int i = 0; i < 3; ++i) {
        ShownSeries(0)->SetCurrentIndex(i);
        // A point far below and right of the page appends, so panel i holds image i.
        ASSERT_TRUE(DropOnCard(ShownSeries(0), QPoint(4000, 4000)));
    }
    const QImage shot = m_print->GetFrame()->grab().toImage();
    // Panel rectangles are relative to the viewport but the grab covers the whole frame, so each
    // cell has to be shifted before its pixels are read.
    const QPoint offset = m_print->viewport()->mapTo(m_print->GetFrame(), QPoint(0, 0));
    KeepShotForEye(shot);
    for (int i = 0; i < 3; ++i) {
        const RECT& r = m_print->GetImagePanel(i)->GetRect();
        const QRect cell
            = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).translated(offset);
        // A cell not wholly inside the grab is skipped, since its pixels cannot be read from the
        // image.
        if (!shot.rect().contains(cell))
            continue;
        // The slice's grey fills the cell; a black frame lies around it.
        EXPECT_TRUE(IsSliceGrey(shot.pixel(cell.center()))) << i;
        EXPECT_LT(qGray(shot.pixel(cell.left() - 1, cell.center().y())), 40) << i;
    }
}
