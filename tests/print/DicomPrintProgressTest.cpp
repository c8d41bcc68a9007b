// The DICOM print progress window: its first text, its place above other windows, and a new
// page number reaching the screen while the user-interface thread stays busy.
#include "print/DicomPrintProgressDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <thread>

namespace
{

// The window's pixels as the display server holds them.
QImage OnScreen(QWidget& window)
{
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST(DicomPrintProgressDlg, ShowsTheFirstPageAboveOtherWindows)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    CDicomPrintProgressDlg progress(&owner);
    EXPECT_EQ(progress.GetText(), "Formatting page 1...");
    EXPECT_EQ(progress.windowTitle(), "Dicom print");
    progress.Show();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
    progress.SetPage(12);
    EXPECT_EQ(progress.GetText(), "Formatting page 12...");
    progress.Close();
    EXPECT_FALSE(progress.isVisible());
    // Closed, it no longer changes.
    progress.SetPage(13);
    EXPECT_EQ(progress.GetText(), "Formatting page 12...");
}

TEST(DicomPrintProgressDlg, ANewPageReachesTheScreenWhileTheThreadIsBusy)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a display server to grab from";
    CDicomPrintProgressDlg progress(nullptr);
    progress.Show();
    // Mapped and painted once, as the print command's first page is.
    for (int i = 0; i < 100 && !progress.windowHandle()->isExposed(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QApplication::processEvents();
    const QImage first = OnScreen(progress);
    ASSERT_FALSE(first.isNull());

    // From here no event is handled, as while the engine prints a page.
    progress.SetPage(2);
    const QImage second = OnScreen(progress);
    EXPECT_NE(second, first) << "the screen still shows the first page";
    const QImage drawn = progress.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(second.size(), drawn.size());
    EXPECT_EQ(second, drawn) << "the screen shows what the window draws for page 2";
    progress.Close();
}

} // namespace
