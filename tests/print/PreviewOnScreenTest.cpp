// The image pages' preview as a window on the screen (also run on a real X server): the page it
// shows is what a grab of the screen finds, and its page buttons turn the pages.
#include "PrintedPagesFixture.h"

#include "platform/DialogService.h"
#include "print/ImagePreviewDlg.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace printtest;

namespace
{

// The view as the screen shows it: grabbed from the X server when there is one.
QImage Shown(QWidget* view)
{
    QApplication::processEvents();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QScreen* screen = view->screen();
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        return screen->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
    }
    return view->grab().toImage();
}

class CPreviewOnScreenTest : public CPrintedStudyTest
{
protected:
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

TEST_F(CPreviewOnScreenTest, ThePreviewShowsItsPagesAndTurnsThem)
{
    for (CDcvImage* image : m_spaced)
        m_card.m_imagePanels.push_back(PanelOf(image));
    std::unique_ptr<QPrinter> printer = CPrintJob::MakePrinter();
    CPrintDC printerDC(printer.get(), nullptr);
    CImagePrintDoc job(&m_card);
    job.SetLayout(2, 2, 1, 7);
    job.ReadDeviceMetrics(&printerDC);
    ASSERT_TRUE(job.Compose(&printerDC));
    ASSERT_EQ(job.GetPageCount(), 2);
    {
        CImagePreviewDlg preview(&job, &printerDC, 7, 1, 7, 2, 8, 2, 8);
        ASSERT_EQ(preview.m_valid, 1);
        preview.show();
        ASSERT_TRUE(PumpUntil(
            [&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }, 10));
        QPushButton* prevButton = nullptr;
        QPushButton* nextButton = nullptr;
        for (QPushButton* button : preview.findChildren<QPushButton*>()) {
            if (button->text() == "Prev page")
                prevButton = button;
            if (button->text() == "Next page")
                nextButton = button;
        }
        ASSERT_NE(prevButton, nullptr);
        ASSERT_NE(nextButton, nullptr);
        EXPECT_FALSE(prevButton->isEnabled());
        EXPECT_TRUE(nextButton->isEnabled());
        EXPECT_EQ(GreyAreas(Shown(preview.GetView()), 40).size(), 4u);

        nextButton->click();
        EXPECT_EQ(preview.m_currentPage, 2);
        EXPECT_TRUE(prevButton->isEnabled());
        EXPECT_FALSE(nextButton->isEnabled());
        EXPECT_EQ(GreyAreas(Shown(preview.GetView()), 40).size(), 3u);

        prevButton->click();
        EXPECT_EQ(GreyAreas(Shown(preview.GetView()), 40).size(), 4u);
        preview.hide();
    }
    job.EndOutput();
    m_card.m_imagePanels.clear();
}

TEST_F(CPreviewOnScreenTest, AFailedApplyLeavesOnlyClose)
{
    for (CDcvImage* image : m_spaced)
        m_card.m_imagePanels.push_back(PanelOf(image));
    std::unique_ptr<QPrinter> printer = CPrintJob::MakePrinter();
    CPrintDC printerDC(printer.get(), nullptr);
    CImagePrintDoc job(&m_card);
    job.SetLayout(1, 1, 1, 7);
    job.ReadDeviceMetrics(&printerDC);
    ASSERT_TRUE(job.Compose(&printerDC));
    CImagePreviewDlg preview(&job, &printerDC, 7, 1, 7, 1, 8, 1, 8);
    ASSERT_EQ(preview.m_valid, 1);
    // The first image asks for its screen size that it has not got: answered No, nothing can
    // be printed.
    CImageTile* tile = static_cast<CImagePanel*>(m_card.m_imagePanels[0])->GetCurrentTile();
    tile->m_zoomMode = 3;
    tile->m_displayWidth = tile->m_displayHeight = 0;
    m_dialogs.AnswerBox(IDNO);
    preview.OnApply();
    EXPECT_EQ(preview.m_valid, 0);
    EXPECT_EQ(job.GetPageCount(), 0);
    EXPECT_FALSE(preview.GetPrintButton()->isEnabled());
    EXPECT_FALSE(preview.GetApplyButton()->isEnabled());
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    job.EndOutput();
    m_card.m_imagePanels.clear();
}
