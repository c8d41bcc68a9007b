// A report card's report printed into a PDF file, directly and through its preview: the title
// by state, the addenda that hold something, the page numbers and the figures per row.
#include "PrintedPagesFixture.h"

#include "platform/DialogService.h"
#include "print/ReportPreviewDlg.h"
#include "print/ReportPrintDoc.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <gtest/gtest.h>

#include <QComboBox>

using namespace printtest;

namespace
{

std::size_t Occurrences(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    // The search resumes one character after each match, so a text without the word counts 0.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

class CReportPrintTest : public CPrintedStudyTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp would only leave that function; this check stops
        // here as well, before its images are used.
        ASSERT_NO_FATAL_FAILURE(CPrintedStudyTest::SetUp());
        m_report = new CReport(nullptr);
        m_report->SetFigureOutputSize(96, 96);
        CReportInterpretation* report = m_report->GetInterpretation(0, TRUE);
        ASSERT_NE(report, nullptr);
        report->m_kind = "REPORT";
        report->m_authorName = "Ann Reader";
        report->m_recordDate = "2024-03-05";
        report->m_recordTime = "10:15";
        report->m_textPlain = "The lungs are clear.";
        m_report->SetImpressionText("");
        // The first addendum is deliberately left without text. Only the second one is written, so
        // a printout with a single "ADDENDUM" shows that empty ones are skipped.
        CReportInterpretation* blank = m_report->GetInterpretation(1, TRUE);
        ASSERT_NE(blank, nullptr);
        CReportInterpretation* written = m_report->GetInterpretation(2, TRUE);
        ASSERT_NE(written, nullptr);
        written->m_textPlain = "Compared with the prior study nothing changed.";
        written->m_authorName = "Ben Second";
        m_panel.SetShownReport(m_report);
        m_panel.m_headerValues[CReportPanel::kHeaderName] = "Print Test";
        // The fixture keeps these panels in m_panels and deletes them itself; the report panel
        // only borrows them for the figures.
        for (int i = 0; i < 3; ++i)
            m_panel.m_figurePanels.push_back(PanelOf(m_spaced[std::size_t(i)]));
    }
    void TearDown() override
    {
        // The report is taken off the panel before it is released, and the figure list is emptied
        // before the base TearDown deletes the panels in it. m_panel itself lives on until the
        // fixture is destroyed, so it must not keep either.
        m_panel.SetShownReport(nullptr);
        m_panel.m_figurePanels.clear();
        // Null when SetUp stopped before creating the report.
        if (m_report)
            m_report->Release();
        CPrintedStudyTest::TearDown();
    }
    void Approve(int state, bool approved)
    {
        CReportInterpretation* report = m_report->GetInterpretation(0, FALSE);
        report->m_stateIndex = state;
        report->m_state = approved ? "APPROVED" : "TRANSCRIBED";
        report->m_approverName = approved ? "Ann Reader" : "";
        // The date is set even for a report that is not approved, so the missing "Approval Date:"
        // line in that case cannot be put down to an empty date.
        report->m_approvalDate = "2024-03-06";
    }
    // Finds the printed figures by rendering each page of the PDF and collecting its mid-grey
    // areas. Rectangles are in pixels at kPdfDpi, in page order and from top to bottom within a
    // page. Without a file the page count is -1, the loop does not run and the list is empty.
    std::vector<QRect> Figures()
    {
        std::vector<QRect> all;
        for (int page = 1; page <= PdfPageCount(m_output); ++page) {
            // The minimum of 400 pixels leaves out the small grey specks at the smoothed edges of
            // letters.
            const std::vector<QRect> areas = GreyAreas(PdfPageImage(m_output, page, kPdfDpi), 400);
            all.insert(all.end(), areas.begin(), areas.end());
        }
        return all;
    }

    CReport* m_report = nullptr;
    CReportPanel m_panel;
};

} // namespace

TEST_F(CReportPrintTest, AFinalApprovedReportPrintsItsTextsAddendumAndFigures)
{
    struct Case {
        const char* name;
        int state;
        bool approved;
        const char* title;
        const char* notTitle;
    };
    const Case cases[] = {
        { "final and approved", 5, true, "Final Report", "Preliminary Report" },
        { "transcribed", 3, false, "Preliminary Report", "Final Report" },
    };
    for (const Case& c : cases) {
        // The file of the previous case must not be taken for this one's.
        std::filesystem::remove(m_output);
        Approve(c.state, c.approved);
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(IDOK);
        EXPECT_EQ(PrintReport(&m_panel), 1) << c.name;
        const int pages = PdfPageCount(m_output);
        ASSERT_GE(pages, 1) << c.name;
        const std::string text = PdfText(m_output);
        EXPECT_NE(text.find(c.title), std::string::npos) << c.name << "\n" << text;
        EXPECT_EQ(text.find(c.notTitle), std::string::npos) << c.name;
        // Two addenda exist but only one has text, and only that one may get a heading.
        EXPECT_EQ(Occurrences(text, "ADDENDUM"), 1u) << c.name << "\n" << text;
        EXPECT_NE(text.find("Compared with the prior study"), std::string::npos) << c.name;
        EXPECT_NE(text.find("OBSERVATION"), std::string::npos) << c.name;
        EXPECT_NE(text.find("The lungs are clear."), std::string::npos) << c.name;
        EXPECT_NE(text.find("Name: Print Test"), std::string::npos) << c.name;
        EXPECT_EQ(Occurrences(text, "Approved by: Ann Reader"), c.approved ? 1u : 0u) << c.name;
        EXPECT_EQ(Occurrences(text, "Approval Date:"), c.approved ? 1u : 0u) << c.name;
        // The name under this label is the addendum's author, who differs from the report's, so it
        // proves the addendum prints its own signature line.
        EXPECT_NE(text.find("Radiologist: Ben Second"), std::string::npos) << c.name;
        EXPECT_NE(text.find("Transcriptionist"), std::string::npos) << c.name;
        // Every page must carry its number together with the total, which is known only after all
        // pages have been composed.
        for (int page = 1; page <= pages; ++page)
            EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)),
                std::string::npos)
                << c.name << " page " << page;
        EXPECT_EQ(Figures().size(), 3u) << c.name;
        EXPECT_TRUE(dialogs.Boxes().empty()) << c.name;
    }
}

TEST_F(CReportPrintTest, ThePreviewsFiguresPerRowChooseWhatPrints)
{
    struct Case {
        const char* name;
        int entry; // of "as original", "0", "1" ... "5"
        std::size_t figures;
        bool bandForPrinting;
    };
    // Entry 0 is "as original" and the numbers follow, so a row of n figures is entry n + 1: entry
    // 1 means none and entry 4 means 3.
    const Case cases[] = {
        { "0 prints no figure and needs no band", 1, 0, false },
        { "3 in a row fill the width", 4, 3, true },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_output);
        Approve(5, true);
        CScriptedDialogs dialogs;
        // Answers are used in the order they are given, and the print dialog comes up before the
        // preview.
        dialogs.AnswerDialog(IDOK); // the print dialog
        int bandsBeforePrinting = 0;
        QRect firstPreviewFigure;
        dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* preview = dynamic_cast<CReportPreviewDlg*>(&dialog);
            EXPECT_NE(preview, nullptr);
            // The lambda returns a value, so it cannot use ASSERT and leaves by hand before using
            // a null pointer.
            if (!preview)
                return IDCANCEL;
            EXPECT_EQ(preview->m_valid, 1);
            // "as original" and the numbers 0 to 5 make 7 entries.
            EXPECT_EQ(preview->GetList()->count(), 7);
            EXPECT_EQ(preview->GetList()->itemText(0), "as original");
            preview->OnSelectImagesPerRow(c.entry);
            EXPECT_EQ(preview->m_valid, 1);
            // Taken after the preview has laid out its pages and right before printing, so that
            // bands made for the preview are not counted as bands made for the print run.
            bandsBeforePrinting = CPrintBand::GetCreatedCount();
            preview->OnPrint();
            return IDOK;
        });
        EXPECT_EQ(PreviewReport(&m_panel), 1) << c.name;
        EXPECT_EQ(CPrintBand::GetCreatedCount() > bandsBeforePrinting, c.bandForPrinting) << c.name;
        const std::vector<QRect> figures = Figures();
        ASSERT_EQ(figures.size(), c.figures) << c.name;
        // GreyAreas lists the areas from top to bottom, so equal tops for the first and the last
        // mean that all three share a row. The tolerance of 2 pixels allows for rounding in the
        // rendered page.
        if (c.figures == 3) {
            // One row of three squares across the page.
            EXPECT_NEAR(figures[0].top(), figures[2].top(), 2) << c.name;
            // An A4 page is about 1240 pixels wide at 150 dpi, so three figures of over 300 pixels
            // each take up most of it.
            EXPECT_GT(figures[0].width(), 300) << c.name;
        }
    }
}

TEST_F(CReportPrintTest, APreviewClosedWithCancelPrintsNothing)
{
    // Accepting the print dialog is not enough: the preview that follows is cancelled, and no file
    // may have been started by then.
    CScriptedDialogs dialogs;
    dialogs.AnswerDialog(IDOK);
    dialogs.AnswerDialog([](QDialog& dialog) {
        static_cast<CReportPreviewDlg&>(dialog).OnCancel();
        return IDCANCEL;
    });
    EXPECT_EQ(PreviewReport(&m_panel), 0);
    EXPECT_FALSE(std::filesystem::exists(m_output));
    // A null panel has no report to print and gives 0, the same result as a cancelled run.
    EXPECT_EQ(PrintReport(nullptr), 0);
}
