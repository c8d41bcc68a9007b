// The print card's "Print" and "Preview": a system printer's pages (a PDF file here) and the
// DICOM road page by page through the renderer (a scripted one here).
#include "PrintCardFixture.h"

#include "app/AppPlugins.h"
#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "base/ZoomModeCodes.h"
#include "print/DicomPrintItem.h"
#include "print/DicomPrintProgressDlg.h"
#include "print/ImagePreviewDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>

using namespace printtest;

namespace
{

// What the scripted renderer saw of one page.
struct CRenderedPage {
    // The argument string the renderer was given, split into its tokens.
    std::vector<std::string> arguments;
    int items = 0;
    // Stays empty when no progress dialog was visible during the call.
    std::string progress;
};

// Adds to the card fixture a renderer that records pages instead of sending them, and the steps
// that lead to the DICOM road. A test drops images, chooses the road, scripts the renderer if it
// needs one, and clicks "Print" last.
class CPrintCardPrintTest : public CPrintCardTest
{
protected:
    void DropSeries(int series)
    {
        m_dialog->SetDropMode(kDropSeries);
        ASSERT_TRUE(DropOnCard(ShownSeries(series), QPoint(4000, 4000)));
    }
    // Renders by script: records each page and answers the results in turn (1 once they run out).
    void ScriptRenderer(std::vector<int> results = {}, bool connectionShown = false)
    {
        // The script is captured by value because the lambda runs long after this method has
        // returned, during the click on "Print".
        SetDicomPageRenderer([this, results, connectionShown](const std::string& arguments,
                                 CDicomPrintItemList& page, CDicomPrintFolders&) {
            CRenderedPage seen;
            const char* cursor = arguments.c_str();
            std::string token;
            // Each call moves the cursor past one token; the loop ends at the terminating null or
            // when no further token is found.
            while (*cursor && ParseStringToken(cursor, token))
                seen.arguments.push_back(token);
            seen.items = page.GetCount();
            // The renderer is not handed the progress dialog, so it is looked for among the
            // application's open windows.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* progress = dynamic_cast<CDicomPrintProgressDlg*>(window))
                    if (progress->isVisible())
                        seen.progress = progress->GetText().toStdString();
            m_pages.push_back(seen);
            // The page's place in m_pages picks its result. With { 1, 0 } the first page succeeds,
            // the second fails, and a third would succeed again.
            const std::size_t n = m_pages.size() - 1;
            const int result = n < results.size() ? results[n] : 1;
            // Plays a renderer that has already told the user about the failure; the card is then
            // expected to add no message of its own.
            if (result != 1 && connectionShown)
                DicomPrintErrorShown = true;
            return result;
        });
    }
    // DICOM road on the printer of the configuration, with the layout entry chosen.
    void ChooseDicomLayout(const char* layout)
    {
        // The configuration comes first, since it brings the printer and the layouts that are
        // chosen from below.
        ArriveConfiguration(kOnePrinter);
        Click(CPrintControlDlg::kDicomId);
        QComboBox* layouts = m_dialog->GetLayoutList();
        const int index = layouts->findText(layout);
        // findText gives -1 for a layout that is not in the list.
        ASSERT_GE(index, 0) << layout;
        layouts->setCurrentIndex(index);
    }
    // Lists the known messages in the order they appeared. A box with any other text is left out,
    // so an empty list does not by itself mean that no box was shown.
    std::vector<unsigned> BoxTexts(const CScriptedDialogs& dialogs) const
    {
        std::vector<unsigned> ids;
        for (const CMessageBoxRequest& box : dialogs.Boxes())
            for (unsigned id : { 40181u, 40182u, 40188u, 40189u, 40444u })
                if (box.text == LoadResourceString(id))
                    ids.push_back(id);
        return ids;
    }

    // Grows over the whole test, and the scripted results are counted by it; a test that scripts
    // the renderer anew clears it first.
    std::vector<CRenderedPage> m_pages;
};

int AcceptPrintDialog(QDialog& dialog)
{
    // Any dialog other than the print dialog is cancelled, so an unexpected one cannot let the
    // printing go on.
    return dynamic_cast<QPrintDialog*>(&dialog) ? IDOK : IDCANCEL;
}

} // namespace

// Seven slices at four a page make two pages: four on the first, the remaining three on the
// second.
TEST_F(CPrintCardPrintTest, ASeriesAtTwoByTwoPrintsTwoPagesAndClearsThePage)
{
    // A window over the slices' whole 12 bits shows them mid-grey; the page takes the view.
    ShownSeries(0)->UseLightWindowLevel(4096, 2048, FALSE, FALSE, FALSE);
    ASSERT_NO_FATAL_FAILURE(DropSeries(0));
    m_dialog->GetColumnsEdit()->setText("2");
    m_dialog->GetRowsEdit()->setText("2");
    Click(CPrintControlDlg::kWindowsId);
    CScriptedDialogs dialogs;
    // The answer is queued first, because the click does not return until the print dialog has
    // been dealt with.
    dialogs.AnswerDialog(AcceptPrintDialog);
    Click(CPrintControlDlg::kPrintId);

    ASSERT_EQ(PdfPageCount(m_output), 2);
    EXPECT_EQ(GreyAreas(PdfPageImage(m_output, 1, 50), 100).size(), 4u);
    EXPECT_EQ(GreyAreas(PdfPageImage(m_output, 2, 50), 100).size(), 3u);
    EXPECT_TRUE(m_print->m_imagePanels.empty());
    // With the page empty there is nothing left to print, so the button goes grey.
    EXPECT_FALSE(Enabled(CPrintControlDlg::kPrintId));
}

TEST_F(CPrintCardPrintTest, APreviewClosedKeepsThePageAndShowsTheCardAgain)
{
    ASSERT_NO_FATAL_FAILURE(DropSeries(0));
    CScriptedDialogs dialogs;
    bool previewed = false, cardHidden = false;
    // Two dialogs come up, the print dialog and the preview, and each uses up one answer. The same
    // handler is queued twice and tells them apart by type.
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerDialog([&](QDialog& dialog) {
            if (!dynamic_cast<CImagePreviewDlg*>(&dialog))
                return AcceptPrintDialog(dialog);
            previewed = true;
            // Has to be read while the preview is open, as the card is visible again once it
            // closes.
            cardHidden = !m_print->GetFrame()->isVisible();
            return IDCANCEL; // "Close"
        });
    Click(CPrintControlDlg::kPreviewId);
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(cardHidden); // out of the way while the preview shows
    EXPECT_EQ(PageImages(), m_series[0]);
    EXPECT_TRUE(m_print->GetFrame()->isVisible());
    // Closing the preview must not have printed anything.
    EXPECT_FALSE(std::filesystem::exists(m_output));
}

// Series 1's last slice is held back by the server, so its transfer is still running.
class CPrintCardStalledTest : public CPrintCardPrintTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which turns it into server options and lets CollectSeries
        // finish without this slice's pixels.
        m_stalledSlice = 7;
        CPrintCardPrintTest::SetUp();
    }
};

TEST_F(CPrintCardStalledTest, AnImageStillLoadingAsksAndNoChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(DropSeries(0));
    ASSERT_EQ(m_print->m_imagePanels.size(), 7u);
    // Index 6 is the seventh panel. The checks on it prove that its transfer really is unfinished;
    // otherwise the question would not be due.
    CDcvImage* loading = PagePanel(6)->GetCurrentImage();
    ASSERT_EQ(loading->GetInstanceNumber(), 7);
    ASSERT_LT(loading->GetLoadPercent(), 100);
    CScriptedDialogs dialogs;
    dialogs.AnswerBox(IDNO);
    Click(CPrintControlDlg::kPrintId);
    EXPECT_EQ(BoxTexts(dialogs), std::vector<unsigned> { 40188u });
    // The question comes before the print dialog, so after a "No" that dialog is never reached.
    EXPECT_EQ(dialogs.DialogCount(), 0);
    EXPECT_EQ(m_print->m_imagePanels.size(), 7u);
    EXPECT_TRUE(m_print->GetFrame()->isVisible());
}

// Layout "2,3" holds six images, so the thirteen go out as 6, 6 and 1.
TEST_F(CPrintCardPrintTest, TheDicomRoadPrintsPagesOfTheLayoutWithProgress)
{
    // Thirteen images: series 1 and its first six again.
    ASSERT_NO_FATAL_FAILURE(DropSeries(0));
    // The same object answers the range dialog and later catches the closing message.
    CScriptedDialogs dialogs;
    ASSERT_TRUE(DropFirstImagesByPrompt(dialogs, 6));
    ASSERT_EQ(m_print->m_imagePanels.size(), 13u);
    ASSERT_NO_FATAL_FAILURE(ChooseDicomLayout("2,3"));
    ScriptRenderer();
    Click(CPrintControlDlg::kPrintId);

    ASSERT_EQ(m_pages.size(), 3u);
    const int items[] = { 6, 6, 1 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_pages[i].items, items[i]) << i;
        EXPECT_EQ(m_pages[i].progress, "Formatting page " + std::to_string(i + 1) + "...") << i;
    }
    const std::vector<std::string>& arguments = m_pages[0].arguments;
    // Further arguments may follow the eight that are checked here.
    ASSERT_GE(arguments.size(), 8u);
    EXPECT_EQ(arguments[0], "--spool");
    EXPECT_EQ(arguments[1], "--config");
    EXPECT_EQ(arguments[2], AppPlugins().m_pPrintConfig->GetFileName());
    // The layout entry "2,3" reaches the renderer as two separate numbers.
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 3, arguments.begin() + 8),
        (std::vector<std::string> { "--printer", "STANDIN", "--layout", "2", "3" }));
    EXPECT_EQ(BoxTexts(dialogs), std::vector<unsigned> { 40181u });
    EXPECT_TRUE(m_print->m_imagePanels.empty());
    EXPECT_FALSE(m_print->GetFrame()->isVisible());
    // The configuration's file is no longer in use.
    EXPECT_EQ(AppPlugins().m_pPrintConfig->GetFileUseCount(), 0);
}

TEST_F(CPrintCardPrintTest, TheDicomRoadsFailuresAndQuestions)
{
    struct Case {
        const char* name;
        const char* layout;
        bool actualSize;
        int answer; // to the actual-size question
        bool dropConfig;
        std::vector<int> results;
        bool connectionShown;
        std::vector<int> pages; // items per rendered page
        std::vector<unsigned> boxes;
        bool cleared;
    };
    // An entry without a comma prints one image a page, here seven pages. A failing page ends the
    // run: with "1,1" and { 1, 0 } two pages are rendered and five images are not. Of all the
    // cases only a "No" keeps the page; even the failures clear it and hide the card.
    const Case cases[] = {
        { "no comma", "5", false, 0, false, {}, false, { 1, 1, 1, 1, 1, 1, 1 }, { 40181 }, true },
        { "actual size, No", "2,3", true, IDNO, false, {}, false, {}, { 40444 }, false },
        { "actual size, Yes", "2,3", true, IDYES, false, {}, false, { 6, 1 }, { 40444, 40181 },
            true },
        { "no configuration", "2,3", false, 0, true, {}, false, {}, { 40189 }, true },
        { "second page fails", "1,1", false, 0, false, { 1, 0 }, false, { 1, 1 }, { 40182 }, true },
        { "the spooler said so", "1,1", false, 0, false, { 0 }, true, { 1 }, {}, true },
    };
    for (const Case& c : cases) {
        m_pages.clear();
        m_print->ClearAll();
        // The case before may have hidden the card.
        AppPlugins().ShowPrintCard(TRUE, FALSE);
        ASSERT_NO_FATAL_FAILURE(DropSeries(0)) << c.name;
        ASSERT_NO_FATAL_FAILURE(ChooseDicomLayout(c.layout)) << c.name;
        // One tile of the seven shown at actual size is enough to bring up the question.
        CImageTile* tile = PagePanel(2)->GetCurrentTile();
        if (c.actualSize)
            tile->m_zoomMode = kZoomFitTrueShape;
        // Dropped only after the layout was chosen, so the card is ready to print and finds the
        // configuration gone when the click comes.
        if (c.dropConfig)
            AppPlugins().m_pPrintConfig.reset();
        ScriptRenderer(c.results, c.connectionShown);
        CScriptedDialogs dialogs;
        if (c.actualSize)
            dialogs.AnswerBox(c.answer);
        Click(CPrintControlDlg::kPrintId);
        std::vector<int> pages;
        for (const CRenderedPage& page : m_pages)
            pages.push_back(page.items);
        EXPECT_EQ(pages, c.pages) << c.name;
        EXPECT_EQ(BoxTexts(dialogs), c.boxes) << c.name;
        EXPECT_EQ(m_print->m_imagePanels.empty(), c.cleared) << c.name;
        EXPECT_EQ(m_print->GetFrame()->isVisible(), !c.cleared) << c.name;
        // Checked only after a "No": in the other case the page has been cleared, and the tile may
        // be gone with its panel.
        if (c.actualSize && c.answer == IDNO) {
            EXPECT_EQ(tile->m_zoomMode, kZoomFitTrueShape) << c.name;
        }
    }
}

// No renderer is scripted, so the real one runs and names the printer it could not reach. At
// twelve a page the seven images make a single page, hence a single message.
TEST_F(CPrintCardPrintTest, APrinterNobodyServesFailsThePageWithOneMessage)
{
    ASSERT_NO_FATAL_FAILURE(DropSeries(0));
    ASSERT_NO_FATAL_FAILURE(ChooseDicomLayout("3,4"));
    CScriptedDialogs dialogs;
    Click(CPrintControlDlg::kPrintId);
    // Fatal, because the next line reads the first box.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Unable to create connection with printer 'STANDIN'.");
    EXPECT_TRUE(BoxTexts(dialogs).empty()) << "neither success nor the general error";
    EXPECT_TRUE(m_print->m_imagePanels.empty());
}
