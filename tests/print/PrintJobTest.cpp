// The print run of a job of text pages into a PDF file: pages composed after the print dialog,
// drawn at a preview's scale from their copies, then printed whole at scale 1 in order.
#include "PrintTestDevice.h"
#include "PrintedPagesFixture.h"

#include "platform/DialogService.h"
#include "print/PrintJob.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QPrinter>

#include <filesystem>
#include <functional>

using namespace printtest;

namespace
{

// A job of n pages, each with one line "Sheet i"; its preview is a function of the test.
class CSheetsJob : public CPrintJob
{
public:
    explicit CSheetsJob(int sheets)
        : m_sheets(sheets)
    {
    }
    // Returning false reports that the pages could not be composed. The count in m_builds lets a
    // test tell a run stopped before composing (0) from one that composed but found nothing to
    // print (1).
    bool BuildPages(CPrintDC* dc) override
    {
        ++m_builds;
        m_pages.m_pageWidth = dc->GetDeviceCaps(HORZRES);
        m_pages.m_pageHeight = dc->GetDeviceCaps(VERTRES);
        // Only 300 pixels of height are open to items, which is ample for the single line each
        // page carries.
        m_pages.m_printable = RECT { 100, 100, m_pages.m_pageWidth - 100, 400 };
        for (int i = 1; i <= m_sheets; ++i) {
            // Held as the base type because AddItem takes a reference to a pointer to CPrintItem,
            // through which the page takes the item over. The 120 is tenths of a point, so the
            // line is 12 points high.
            std::unique_ptr<CPrintItem> line = std::make_unique<CPrintText>(
                dc, "Sheet " + std::to_string(i), 120, 400, DT_NOPREFIX, 0, 0, 0, 0);
            // Pages are numbered from 1, so the page just appended is number i only while the set
            // was empty before the loop.
            if (!m_pages.AppendPage() || !m_pages.GetPage(i)->AddItem(line, 0, 0, false))
                return false;
        }
        return true;
    }
    // Without a preview function the answer is false, the same as a preview closed without
    // printing.
    bool ShowPreview(CPrintDC* dc) override { return m_preview ? m_preview(dc) : false; }
    bool HasImages() const override { return false; }
    int GetCellHeight() const override { return 0; }

    std::function<bool(CPrintDC*)> m_preview;
    int m_builds = 0;

private:
    int m_sheets;
};

class CPrintJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestFace());
        m_folder = MakeTestFolder("printjob");
        m_output = (m_folder / "out.pdf").string();
        // The factory reads m_output when a job asks for its printer. It holds a pointer to this
        // fixture, so TearDown has to take it out again before the fixture dies.
        CPrintJob::SetPrinterFactory([this] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(m_output));
            printer->setResolution(kPdfDpi);
            return printer;
        });
    }
    void TearDown() override
    {
        CPrintJob::SetPrinterFactory({});
        // With an error code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::filesystem::path m_folder;
    std::string m_output;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CPrintJobTest, EveryPagePrintsInOrder)
{
    m_dialogs.AnswerDialog(IDOK);
    CSheetsJob job(3);
    ASSERT_TRUE(job.CreateView());
    EXPECT_EQ(job.Print(), 1);
    // The composed pages do not outlive the print run.
    EXPECT_EQ(job.GetPages().GetPageCount(), 0);
    ASSERT_EQ(PdfPageCount(m_output), 3);
    const std::string text = PdfText(m_output);
    const std::size_t one = text.find("Sheet 1"), two = text.find("Sheet 2"),
                      three = text.find("Sheet 3");
    // Checking the last one is enough: npos is the largest value, so a missing "Sheet 1" or "Sheet
    // 2" breaks one of the comparisons below.
    ASSERT_NE(three, std::string::npos) << text;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

TEST_F(CPrintJobTest, NothingPrintsWithoutPagesDialogOrView)
{
    struct Case {
        const char* name;
        int sheets;
        int dialogAnswer;
        bool view;
        int builds;
    };
    // The build counts pin down the order of the steps. A cancelled dialog leaves 0 builds, so
    // pages are composed only after it is accepted, while an empty job is built once and still
    // writes no file.
    const Case cases[] = {
        { "no page composed", 0, IDOK, true, 1 },
        { "print dialog cancelled", 2, IDCANCEL, true, 0 },
        { "no view", 2, IDOK, false, 0 },
    };
    for (const Case& c : cases) {
        // A fresh script for each case, so that an answer left unused by one cannot reach the
        // next.
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(c.dialogAnswer);
        CSheetsJob job(c.sheets);
        if (c.view) {
            ASSERT_TRUE(job.CreateView()) << c.name;
        }
        EXPECT_EQ(job.Print(), 0) << c.name;
        EXPECT_EQ(job.m_builds, c.builds) << c.name;
        EXPECT_EQ(job.GetPages().GetPageCount(), 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(m_output)) << c.name;
    }
}

TEST_F(CPrintJobTest, APreviewDrawsScaledCopiesThenThePagesPrintAtFullSize)
{
    struct Case {
        const char* name;
        bool print;
        int result;
        int pdfPages;
    };
    // The -1 is what PdfPageCount returns when there is no file to read, so the closed preview
    // must not have created one.
    for (const Case c : { Case { "printed from the preview", true, 1, 2 },
             Case { "preview closed", false, 0, -1 } }) {
        // Without this the second case would find the two pages printed by the first.
        std::filesystem::remove(m_output);
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(IDOK);
        CSheetsJob job(2);
        job.m_preview = [&](CPrintDC*) {
            QImage view = MakePage(job.GetPageWidth() / 4, job.GetPageHeight() / 4, 96);
            CPrintDC viewDC(&view, nullptr);
            EXPECT_TRUE(job.PrepareOutput(&viewDC, 0.25));
            const CPrintPageSet& copies = job.GetScaledPages();
            EXPECT_EQ(copies.GetPageCount(), 2);
            // An ASSERT cannot leave a lambda that returns a value, so this condition keeps
            // GetPage(2) from being used on a missing page.
            if (copies.GetPageCount() == 2) {
                const CPrintItem* copy = copies.GetPage(2)->GetItems().front().get();
                const CPrintItem* item = job.GetPages().GetPage(2)->GetItems().front().get();
                // Scaled places are cut to whole pixels, not rounded. The item stands at the
                // printable corner (100, 100), so its copy stands at (25, 25).
                EXPECT_EQ(copy->GetPos().x, int(item->GetPos().x * 0.25));
                EXPECT_EQ(copy->GetPos().y, int(item->GetPos().y * 0.25));
                EXPECT_EQ(static_cast<const CPrintText*>(copy)->GetFontHeight(),
                    int(static_cast<const CPrintText*>(item)->GetFontHeight() * 0.25));
            }
            // The copy of page 1 drawn: its text stands at a quarter of the printed place.
            QPainter painter(&view);
            viewDC.SetPainter(&painter);
            job.DrawPage(1, &viewDC);
            // Painting is finished before the pixels of the image are read.
            painter.end();
            bool dark = false;
            // The searched area, x 20 to 79 and y 20 to 44, surrounds the copy's corner at (25,
            // 25). Text drawn at the unscaled place (100, 100) would lie outside it.
            for (int y = 20; y < 45 && !dark; ++y)
                for (int x = 20; x < 80 && !dark; ++x)
                    dark = qGray(view.pixel(x, y)) < 128;
            EXPECT_TRUE(dark);
            // This drops the scaled copies only; the full-size pages must remain, as they are what
            // gets printed once the preview returns true.
            job.EndOutput();
            EXPECT_EQ(job.GetScaledPages().GetPageCount(), 0);
            return c.print;
        };
        ASSERT_TRUE(job.CreateView());
        EXPECT_EQ(job.Preview(), c.result) << c.name;
        EXPECT_EQ(PdfPageCount(m_output), c.pdfPages) << c.name;
    }
}
