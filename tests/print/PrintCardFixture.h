// The print card with a study from the stand-in server: series 1 holds seven mid-grey slices,
// series 2 ten. Image panels are dragged from the grid onto the card as the tile view drops them.
#pragma once

#include "PrintedPagesFixture.h"

#include "app/AppDocument.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppViews.h"
#include "frames/PrintFrame.h"
#include "frames/TempTextFile.h"
#include "platform/DialogService.h"
#include "print/DicomPrintRenderer.h"
#include "print/ImageRangeDialog.h"
#include "print/PrintControlDlg.h"
#include "print/PrintPanel.h"
#include "settings/IntRangeEdit.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/PageCell.h"

#include <QAbstractButton>
#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

namespace printtest
{

// Builds a served two-series study with the print card beside it, and gives tests the moves to
// fill and work the card. SetUp writes the slices, serves them, waits until CollectSeries finds
// all of them, splits the page so both series are in view, and only then shows the card and sends
// printing to a PDF. ShownSeries recognises panels by the lists CollectSeries filled, and the drop
// helpers start from the panel it returns. The members m_stalledSlice and m_rampSlices are read
// during SetUp, so a derived fixture sets them before calling it.
class CPrintCardTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestFace()) << kFaceFile;
        // The card keeps its drop mode and its columns and rows in this section, so what an
        // earlier test stored would change the starting state here. TearDown deletes it again.
        AppProfile().DeleteProfileSection("PrintPanel");
        // The process id keeps the folders of test programs running at the same time apart.
        m_images
            = Folders::JoinPath(Folders::TempFolder(), "card-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int i = 1; i <= 7; ++i)
            ASSERT_TRUE(WritePrintSlice(
                m_images + "/a" + std::to_string(i) + ".dcm", 1, i, true, m_rampSlices));
        for (int i = 1; i <= 10; ++i)
            ASSERT_TRUE(WritePrintSlice(m_images + "/b" + std::to_string(i) + ".dcm", 2, i, true));
        // For slice 7 the pattern ends in ".1.7%5f1.", with %5f the URL form of an underscore. The
        // options must be in place before OpenServedFolder below.
        if (m_stalledSlice)
            m_serverOptions = { "--frames", "--stall",
                "f=" + std::string(kPrintStudy) + ".1." + std::to_string(m_stalledSlice)
                    + "%5f1.", // whatever transfer the frame comes in
                "--stall-seconds", "60" };
        // A fatal assertion leaves only the function it stands in; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("printcard", m_images, kPrintStudy));
        ASSERT_TRUE(PumpUntil([this] { return CollectSeries(); }, 60));
        ASSERT_NO_FATAL_FAILURE(ShowSecondSeries());
        m_print = AppPlugins().m_pPrintPanel;
        ASSERT_NE(m_print, nullptr);
        m_dialog = m_print->GetControlDialog();
        ASSERT_NE(m_dialog, nullptr);
        AppPlugins().ShowPrintCard(TRUE, FALSE);
        Settle();
        m_output = m_root + "/card.pdf";
        // Passed by address, so the path has to be set before this call and the string must
        // outlive the printing.
        PrintToPdf(&m_output);
    }
    void BeforeOpening() override { LoadApplicationTagLayouts(); }
    void TearDown() override
    {
        // A renderer set by a test may hold a pointer to the fixture, so it is taken out before
        // the fixture goes away.
        SetDicomPageRenderer({});
        CPrintJob::SetPrinterFactory({});
        AppPlugins().m_pPrintConfig.reset();
        // Asked for afresh instead of through m_print, which is still null when SetUp stopped
        // early.
        if (AppPlugins().m_pPrintPanel)
            AppPlugins().m_pPrintPanel->ClearAll();
        Settle();
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // break the teardown.
        std::filesystem::remove_all(m_images, ignored);
        AppProfile().DeleteProfileSection("PrintPanel");
    }

    // Each series' images in instance order, once all have their pixels.
    bool CollectSeries()
    {
        // PumpUntil calls this again and again, and a pass may return halfway; without clearing,
        // the next pass would list the same images twice.
        m_series[0].clear();
        m_series[1].clear();
        CDicomDoc* document = AppDocument().m_pStudyDoc;
        if (!document)
            return false;
        for (CDcvStudy* study : document->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages()) {
                    if (!image)
                        return false;
                    // The held-back slice is excused from having pixels but is still listed, so
                    // series 1 reaches its seven images while that transfer runs.
                    const bool stalled = m_stalledSlice && image->GetSeriesNumber() == 1
                        && image->GetInstanceNumber() == m_stalledSlice;
                    if (!stalled && !image->GetDisplayPixels(3))
                        return false;
                    m_series[image->GetSeriesNumber() == 1 ? 0 : 1].push_back(image);
                }
        // Tests compare the page with these lists element by element, so the order must not depend
        // on how the document stores its images.
        for (auto& series : m_series)
            std::sort(series.begin(), series.end(), [](CDcvImage* a, CDcvImage* b) {
                return a->GetInstanceNumber() < b->GetInstanceNumber();
            });
        return m_series[0].size() == 7 && m_series[1].size() == 10;
    }

    // The page of series 1 gets a second cell, which shows series 2.
    void ShowSecondSeries()
    {
        // Nothing to do when series 2 already has a panel; the grid then stays as it is.
        if (ShownSeries(1))
            return;
        CImagePanel* first = ShownSeries(0);
        ASSERT_NE(first, nullptr);
        CGridPage* page = first->GetPage();
        ASSERT_NE(page, nullptr);
        if (page->GetCells().size() < 2) {
            ASSERT_TRUE(page->SetGrid(2, 1));
        }
        // The first cell without series 1's panel gets series 2, and the loop ends there, as the
        // cells may no longer match the list once a panel is replaced.
        for (CPageCell* cell : page->GetCells()) {
            if (cell->GetContent() == first)
                continue;
            auto* second = CImagePanel::CreateWithViewStates(page, nullptr, m_series[1], 0, 0);
            ASSERT_NE(second, nullptr);
            cell->ReplaceAndDeletePanel(second, TRUE);
            break;
        }
        Settle();
        // Both are looked up again, because changing the grid could also have cost series 1 its
        // panel.
        ASSERT_NE(ShownSeries(1), nullptr);
        ASSERT_NE(ShownSeries(0), nullptr);
    }

    // The grid's image panel that shows the series.
    CImagePanel* ShownSeries(int series) const
    {
        // A panel counts only if it has as many tiles as the series and its first image belongs to
        // it: one with six of series 1's seven images is passed over. The emptiness check must
        // come before front().
        for (CImagePanel* panel : AppViews().GetImagePanels())
            if (panel->GetKind() == kPanelImageView && panel->GetCell()
                && !panel->GetTiles().empty() && panel->GetTiles().size() == m_series[series].size()
                && panel->GetTiles().front()->GetImage()
                && std::find(m_series[series].begin(), m_series[series].end(),
                       panel->GetTiles().front()->GetImage())
                    != m_series[series].end())
                return panel;
        return nullptr;
    }

    // Drags the panel by its window and lets it go over a point of the print panel's client
    // area, as the tile view ends a drag.
    bool DropOnCard(CImagePanel* source, QPoint at)
    {
        // ShownSeries gives null when no panel matches, and that ends here as a failed drop.
        if (!source || !source->BeginDrag(5, 5))
            return false;
        // EndDrag gets its point in the source window's coordinates, so a point on the card goes
        // by way of the screen. The result may be negative or lie outside the source window.
        const QPoint screen = m_print->viewport()->mapToGlobal(at);
        const QPoint local = source->GetWindow()->mapFromGlobal(screen);
        source->m_dragResult = 1;
        CQBPanel* displaced = nullptr;
        CImagePanel* replaced = nullptr;
        CImagePanel* arrived = nullptr;
        const BOOL dropped = source->EndDrag(
            POINT { local.x(), local.y() }, m_print->GetOwner(), &displaced, &replaced, &arrived);
        Settle();
        return dropped;
    }

    // Images 1 to `to` of the first series by a "Prompt" drop, the range dialog answered so
    // through `dialogs`.
    bool DropFirstImagesByPrompt(CScriptedDialogs& dialogs, int to)
    {
        m_dialog->SetDropMode(kDropPrompt);
        // Queued before the drop, because the range dialog opens while DropOnCard is still
        // running.
        dialogs.AnswerDialog([to](QDialog& dialog) {
            auto* ranges = dynamic_cast<CImageRangeDialog*>(&dialog);
            if (!ranges)
                return IDCANCEL;
            // Only the upper end is entered; the lower end keeps what the dialog opened with.
            ranges->GetToEdit()->SetValue(to);
            ranges->OnOK();
            return ranges->result();
        });
        return DropOnCard(ShownSeries(0), QPoint(4000, 4000));
    }

    // The page's images in page order.
    std::vector<CDcvImage*> PageImages() const
    {
        std::vector<CDcvImage*> images;
        for (CQBPanel* panel : m_print->m_imagePanels) {
            auto* image = dynamic_cast<CImagePanel*>(panel);
            // A panel without an image leaves a null in its place, so the later entries keep their
            // page positions.
            images.push_back(image ? image->GetCurrentImage() : nullptr);
        }
        return images;
    }

    // Counts from zero, so PagePanel(6) is the seventh panel; null if that panel is not an image
    // panel.
    CImagePanel* PagePanel(int n) const
    {
        return dynamic_cast<CImagePanel*>(m_print->GetImagePanel(n));
    }

    // In the coordinates DropOnCard takes. A panel from 16 to 144 has its centre at 80. The panel
    // must exist.
    QPoint CentreOf(int n) const
    {
        const RECT& r = m_print->GetImagePanel(n)->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    void Click(int id)
    {
        auto* button = dynamic_cast<QAbstractButton*>(m_dialog->GetControl(id));
        ASSERT_NE(button, nullptr) << id;
        // Qt ignores click() on a disabled button, so without this check a click that did nothing
        // would go unnoticed.
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
        Settle();
    }

    // A control the dialog does not have counts as disabled.
    bool Enabled(int id) const
    {
        QWidget* control = m_dialog->GetControl(id);
        return control && control->isEnabled();
    }

    bool Checked(int id) const
    {
        auto* button = dynamic_cast<QAbstractButton*>(m_dialog->GetControl(id));
        return button && button->isChecked();
    }

    // The printer configuration arrives for the signed-on server.
    void ArriveConfiguration(const std::string& text)
    {
        auto config = std::make_shared<CTempTextFile>(
            AppSessions().GetServerHost(), AppSessions().GetServerPort());
        // The text is written before the hand-over, so whoever reads the configuration on arrival
        // finds it complete.
        config->Write(text.c_str());
        AppPlugins().OnPrintConfig(config);
        Settle();
    }

    // A slice of series 1 whose transfer the server holds back; set before SetUp.
    int m_stalledSlice = 0;
    // Series 1's slices are ramps through every 12-bit value; set before SetUp.
    bool m_rampSlices = false;
    std::string m_images;
    std::string m_output;
    // Index 0 is series 1, index 1 is series 2. The images belong to the open document.
    std::vector<CDcvImage*> m_series[2];
    CPrintPanel* m_print = nullptr;
    CPrintControlDlg* m_dialog = nullptr;
};

// A configuration of one printer whose layouts are "1,1", "2,3", "3,4" and "5".
inline constexpr const char* kOnePrinter = "[[COMMUNICATION]]\n[STANDIN]\nHostname = localhost\n"
                                           "Port = 10400\nAetitle = STANDIN_PRINT\n"
                                           "Type = PRINTER\n"
                                           "DisplayFormat = 5\\2,3\\1,1\\3,4\n";

} // namespace printtest
