// The print card's images printed as pages into a PDF file: columns x rows cells per page under
// the header, the page number at the bottom right, the range and grid chosen in the preview.
#include "PrintedPagesFixture.h"

#include "platform/DialogService.h"
#include "print/ImagePreviewDlg.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"
#include "settings/IntRangeEdit.h"

#include <gtest/gtest.h>

#include <QPrintDialog>

using namespace printtest;

namespace
{

class CImagePagesTest : public CPrintedStudyTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CPrintedStudyTest::SetUp());
        for (CDcvImage* image : m_spaced) {
            CImagePanel* panel = PanelOf(image);
            ASSERT_NE(panel, nullptr);
            m_card.m_imagePanels.push_back(panel);
        }
        m_card.SetColumns(2);
        m_card.SetRows(2);
    }
    // Cells with slice grey on a rendered page, and where they are.
    std::vector<QRect> Cells(int page)
    {
        const QImage image = PdfPageImage(m_output, page, 50);
        EXPECT_FALSE(image.isNull()) << "page " << page;
        return GreyAreas(image, 100);
    }
    // Whether text stands in the page's bottom-right corner (and none in the bottom-left).
    static bool NumberAtBottomRight(const QImage& page)
    {
        auto dark = [&](int x0, int x1) {
            for (int y = page.height() * 94 / 100; y < page.height(); ++y)
                for (int x = x0; x < x1; ++x)
                    if (qGray(page.pixel(x, y)) < 100)
                        return true;
            return false;
        };
        return dark(page.width() * 3 / 4, page.width()) && !dark(0, page.width() / 4);
    }

    // The panels are the fixture's own: the card must not delete them too.
    void TearDown() override
    {
        m_card.m_imagePanels.clear();
        CPrintedStudyTest::TearDown();
    }
    CPrintPanel m_card;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CImagePagesTest, SevenImagesAtTwoByTwoPrintTwoPagesOfFourAndThree)
{
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        // Every printout prints all its pages: no range to choose.
        auto* print = dynamic_cast<QPrintDialog*>(&dialog);
        EXPECT_NE(print, nullptr);
        if (print) {
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintPageRange));
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintCurrentPage));
        }
        return IDOK;
    });
    CImagePrintDoc job(&m_card);
    ASSERT_TRUE(job.Init());
    EXPECT_EQ(job.Print(), 1);
    EXPECT_EQ(job.GetPages().GetPageCount(), 0); // deleted after the run

    ASSERT_EQ(PdfPageCount(m_output), 2);
    const std::vector<QRect> first = Cells(1), second = Cells(2);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 3u);
    // Two columns and two rows: the third cell of page 2 starts its second row on the left.
    EXPECT_NEAR(second[2].left(), first[2].left(), 2);
    EXPECT_NEAR(second[2].top(), first[2].top(), 2);
    const std::string text = PdfText(m_output);
    EXPECT_NE(text.find("Page 1 of 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 2 of 2"), std::string::npos) << text;
    // The header of the first image's overlay on both pages.
    std::size_t headers = 0;
    for (std::size_t at = text.find("DoB:"); at != std::string::npos;
         at = text.find("DoB:", at + 1))
        ++headers;
    EXPECT_EQ(headers, 2u) << text;
    EXPECT_TRUE(NumberAtBottomRight(PdfPageImage(m_output, 1, 50)));
    EXPECT_TRUE(NumberAtBottomRight(PdfPageImage(m_output, 2, 50)));
}

TEST_F(CImagePagesTest, ThePreviewChangesRangeAndGridAndKeepsTheGrid)
{
    struct Case {
        const char* name;
        int from, to, columns, rows;
        bool print;
        int pdfPages; // -1: no file
        std::vector<std::size_t> cells; // per page
        const char* message; // expected box text, or null
    };
    const Case cases[] = {
        { "range 3 to 5 prints three from the first cell", 3, 5, 2, 2, true, 1, { 3 }, nullptr },
        { "3 x 1 applied, then closed", 1, 7, 3, 1, false, -1, {}, nullptr },
        { "To below From", 5, 3, 2, 2, false, -1, {}, "Image ranges are incorrect" },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_output);
        m_card.SetColumns(2);
        m_card.SetRows(2);
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(IDOK); // the print dialog
        int previewPages = 0;
        dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* preview = dynamic_cast<CImagePreviewDlg*>(&dialog);
            EXPECT_NE(preview, nullptr);
            if (!preview)
                return IDCANCEL;
            EXPECT_EQ(preview->m_valid, 1);
            EXPECT_FALSE(preview->GetView()->GetBitmap().isNull());
            preview->GetFromEdit()->SetValue(c.from);
            preview->GetToEdit()->SetValue(c.to);
            preview->GetColumnsEdit()->SetValue(c.columns);
            preview->GetRowsEdit()->SetValue(c.rows);
            preview->OnApply();
            // The preview widget class has no meta object of its own: looked for by its type.
            previewPages = 0;
            for (QWidget* child : dialog.findChildren<QWidget*>())
                previewPages += dynamic_cast<CMyPreview*>(child) ? 1 : 0;
            if (c.print) {
                preview->OnPrint();
                return IDOK;
            }
            preview->OnClose();
            return IDCANCEL;
        });
        CImagePrintDoc job(&m_card);
        ASSERT_TRUE(job.Init()) << c.name;
        EXPECT_EQ(job.Preview(), c.print ? 1 : 0) << c.name;
        EXPECT_EQ(previewPages, 1) << c.name;
        if (c.message) {
            ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(dialogs.Boxes()[0].text, c.message) << c.name;
            EXPECT_EQ(m_card.GetColumns(), 2) << c.name; // nothing applied
        } else {
            EXPECT_TRUE(dialogs.Boxes().empty()) << c.name;
            EXPECT_EQ(m_card.GetColumns(), c.columns) << c.name;
            EXPECT_EQ(m_card.GetRows(), c.rows) << c.name;
        }
        EXPECT_EQ(std::filesystem::exists(m_output), c.pdfPages > 0) << c.name;
        if (c.pdfPages > 0) {
            ASSERT_EQ(PdfPageCount(m_output), c.pdfPages) << c.name;
            for (int page = 1; page <= c.pdfPages; ++page) {
                const std::vector<QRect> cells = Cells(page);
                EXPECT_EQ(cells.size(), c.cells[std::size_t(page - 1)]) << c.name;
            }
        }
    }
}

TEST_F(CImagePagesTest, ACancelledPrintDialogLeavesNoPageNorBand)
{
    const int bands = CPrintBand::GetCreatedCount();
    m_dialogs.AnswerDialog(IDCANCEL);
    CImagePrintDoc job(&m_card);
    ASSERT_TRUE(job.Init());
    EXPECT_EQ(job.Print(), 0);
    EXPECT_EQ(job.GetPages().GetPageCount(), 0);
    EXPECT_FALSE(job.GetBand().IsValid());
    EXPECT_EQ(CPrintBand::GetCreatedCount(), bands);
    EXPECT_FALSE(std::filesystem::exists(m_output));
}

TEST_F(CImagePagesTest, AnEmptyCardSaysSoAndPrintsNothing)
{
    CPrintPanel empty;
    CImagePrintDoc job(&empty);
    EXPECT_FALSE(job.Init());
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text,
        "There are no images selected. You should select the images you want to print.");
    EXPECT_EQ(m_dialogs.DialogCount(), 0);
}

TEST_F(CImagePagesTest, APrinterThatCannotBeOpenedReportsNothingPrinted)
{
    m_output = m_root + "/no such folder/out.pdf";
    m_dialogs.AnswerDialog(IDOK);
    const int bands = CPrintBand::GetCreatedCount();
    CImagePrintDoc job(&m_card);
    ASSERT_TRUE(job.Init());
    EXPECT_EQ(job.Print(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_output));
    // The user is told that nothing was printed.
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Failed to start print job.");
    // The pages were made and the band with them, then let go.
    EXPECT_EQ(CPrintBand::GetCreatedCount(), bands + 1);
    EXPECT_FALSE(job.GetBand().IsValid());
    EXPECT_EQ(job.GetPages().GetPageCount(), 0);
}
