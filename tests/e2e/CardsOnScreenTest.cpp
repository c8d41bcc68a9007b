// The cards as the user meets them, on a three-series study from the stand-in server: the
// thumbnail pane lists the study, a thumbnail dragged onto a cell shows its series there and
// stays in the list, thumbnails are named by place and found again, and the layout manager's
// card frame comes and goes with F6, hides instead of closing, stays on top when asked and
// keeps its placement across a restart.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "support/TestSlice.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/BarHolder.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/CmdUI.h"
#include "frames/DialogBar.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutDialogs.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.82.1";

// A small CT slice of series `series`, instance `instance`.
bool WriteSlice(const std::string& path, int series, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillTestSlice(ds, { kStudy, series, instance, "CT", "Cards^Test" });
    ds->putAndInsertString(DCM_StudyDate, "20240102");
    std::vector<Uint16> samples(64 * 64);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<Uint16>((i * 7 + series * 500 + instance * 30) % 4000);
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

void Settle()
{
    for (int i = 0; i < 4; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

void PressKey(QWidget* frame, int key)
{
    QWindow* window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    Settle();
}

CCardFrame* LayoutManagerFrame()
{
    return AppCards().m_pCardWindows ? AppCards().m_pCardWindows->m_pFrame : nullptr;
}

BOOL KeepOnTopTicked(CCardFrame* frame)
{
    CCmdUI ui(33000);
    frame->OnCmdMsg(33000, &ui);
    return ui.m_checkSet && ui.m_checked ? TRUE : FALSE;
}

class CCardsOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "cards-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        AppProfile().DeleteProfileSection("LayoutManager");
        // Screens of 1024 x 768 side by side, each with a task bar of 40 pixels.
        AppMainFrames().m_testScreens.clear();
        for (int i = 0; i < ScreenCount(); ++i)
            AppMainFrames().m_testScreens.push_back({ RECT { 1024 * i, 0, 1024 * (i + 1), 768 },
                RECT { 1024 * i, 0, 1024 * (i + 1), 728 } });
        // The pages rebuild panels from their records through the factory, as after start-up.
        if (!AppViewer().m_pPanelFactory) {
            AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
            m_ownFactory = true;
        }
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        Settle();
        for (int series = 1; series <= 3; ++series)
            for (int instance = 1; instance <= 2; ++instance)
                ASSERT_TRUE(WriteSlice(m_root + "/images/s" + std::to_string(series) + "i"
                        + std::to_string(instance) + ".dcm",
                    series, instance));
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
    }

    virtual int ScreenCount() const { return 3; }

    void TearDown() override
    {
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        m_server.Stop();
        if (m_ownFactory) {
            AppViewer().m_pPanelFactory.reset();
        }
        AppProfile().DeleteProfileSection("LayoutManager");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void OpenStudy()
    {
        const std::string file = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudy, file));
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        Settle();
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
    bool m_ownFactory = false;
};

} // namespace

TEST_F(CCardsOnScreenTest, TheThumbnailPaneListsTheStudyAndGivesASeriesToACell)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_EQ(thumbs->GetHeaders().size(), 1u);
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    EXPECT_EQ(thumbs->GetHeaders()[0]->GetText(), "Cards, Test\nJan 02, 2024 - CT");

    // Three columns: the series side by side under the header, in series order.
    const CStudyPanelGeometry& geometry = thumbs->GetGeometry();
    ASSERT_EQ(geometry.cells.size(), 3u);
    const int size = AppModality().m_thumbSize;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CStudyItem* item = thumbs->GetItems()[i];
        EXPECT_EQ(item->GetGroup()->GetSeriesNumber(), i + 1);
        EXPECT_EQ(
            geometry.cells[i], QRect(10 + i * (size + 10), geometry.cells[0].top(), size, size));
        CImagePanelWnd* window = item->GetPanel()->GetWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), geometry.cells[i].translated(-thumbs->GetScrollPosition()));
        EXPECT_EQ(item->GetPanel()->GetKind(), 1);
    }
    EXPECT_LT(thumbs->GetHeaders()[0]->geometry().bottom(), geometry.cells[0].top());

    // Every image has arrived: no progress strip is left below the thumbnails.
    const QImage shot = thumbs->viewport()->grab().toImage();
    const DWORD bg = AppSettings().m_colors[CAppSettings::kPanelBgrCol];
    const QColor background(int(bg & 0xFF), int((bg >> 8) & 0xFF), int((bg >> 16) & 0xFF));
    for (CStudyItem* item : thumbs->GetItems())
        for (CImageTile* tile : item->GetPanel()->GetTiles())
            EXPECT_GE(tile->GetImage()->GetLoadPercent(), 100.0);
    for (const QRect& cell : geometry.cells) {
        const QPoint below
            = QPoint(cell.center().x(), cell.bottom() + 3) - thumbs->GetScrollPosition();
        EXPECT_EQ(shot.pixelColor(below), background);
    }

    // Series 2 dragged onto the first cell of monitor 0: shown there, and still listed.
    CStudyItem* second = thumbs->GetItems()[1];
    CDcvGroup* group = second->GetGroup();
    auto* dragged = second->GetPanel();
    CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(0);
    ASSERT_NE(page, nullptr);
    CPageCell* cell = page->GetCells().front();
    const RECT r = cell->GetRect();
    auto* pageWindow = dynamic_cast<QWidget*>(page->GetWindowHost());
    ASSERT_NE(pageWindow, nullptr);
    const QPoint target
        = pageWindow->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(dragged->BeginDrag(size / 2, size / 2));
    CStudyItem* kept = thumbs->FindSeriesItem(group);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->GetPanel(), dragged);
    EXPECT_EQ(dragged->GetOwner(), nullptr);
    const QPoint local = dragged->GetWindow()->mapFromGlobal(target);
    dragged->DragTo(local.x(), local.y());
    const QPoint end = dragged->GetWindow()->mapFromGlobal(target);
    CQBPanel* displaced = nullptr;
    ASSERT_TRUE(dragged->EndDrag(end.x(), end.y(), &displaced, page, FALSE));
    Settle();
    EXPECT_EQ(cell->GetContent(), dragged);
    EXPECT_EQ(dragged->GetCurrentSeries(), group);
    EXPECT_EQ(dragged->GetKind(), 3);
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    EXPECT_EQ(thumbs->GetItems()[1], kept);
    EXPECT_TRUE(kept->GetPanel()->GetWindow()->isVisible());
    EXPECT_EQ(kept->GetPanel()->GetWindow()->geometry(),
        geometry.cells[1].translated(-thumbs->GetScrollPosition()));
    delete displaced;
}

// A thumbnail dragged out of the pane leaves a copy of itself in its place, drawn as it was;
// when the dragged one was the active panel, the copy becomes the active panel (and the one
// the program falls back to), so that the pane's active thumbnail does not travel away.
TEST_F(CCardsOnScreenTest, AThumbnailDraggedOutLeavesACopyThatTakesOverItsActivation)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(0);
    ASSERT_NE(page, nullptr);
    auto* pageWindow = dynamic_cast<QWidget*>(page->GetWindowHost());
    ASSERT_NE(pageWindow, nullptr);
    const int size = AppModality().m_thumbSize;

    // Drags the thumbnail of series `index` onto the first cell of monitor 0; what the pane then
    // shows for that series.
    auto dragOut = [&](int index, CImagePanel*& dragged) -> CImagePanel* {
        CStudyItem* item = thumbs->GetItems()[size_t(index)];
        dragged = item->GetPanel();
        const QRect place = dragged->GetWindow()->geometry();
        const QImage before = dragged->GetWindow()->grab().toImage();
        EXPECT_TRUE(dragged->BeginDrag(size / 2, size / 2));
        Settle();
        CStudyItem* kept = thumbs->FindSeriesItem(item->GetGroup());
        EXPECT_EQ(kept, item);
        CImagePanel* copy = kept ? kept->GetPanel() : nullptr;
        EXPECT_NE(copy, dragged);
        if (!copy || copy == dragged)
            return nullptr;
        EXPECT_EQ(dragged->GetOwner(), nullptr);
        EXPECT_TRUE(copy->GetWindow()->isVisible());
        EXPECT_EQ(copy->GetWindow()->geometry(), place);
        EXPECT_EQ(copy->GetWindow()->grab().toImage(), before) << "the copy draws as it was";

        const RECT r = page->GetCells().front()->GetRect();
        const QPoint target
            = pageWindow->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        const QPoint end = dragged->GetWindow()->mapFromGlobal(target);
        CQBPanel* displaced = nullptr;
        EXPECT_TRUE(dragged->EndDrag(end.x(), end.y(), &displaced, page, FALSE));
        Settle();
        delete displaced;
        return copy;
    };

    // The first thumbnail is the active panel when it is dragged.
    CImagePanel* first = thumbs->GetItems()[0]->GetPanel();
    AppActive().SetActivePanel(first, TRUE);
    ASSERT_EQ(AppActive().m_pActivePanel, first);
    CImagePanel* dragged = nullptr;
    CImagePanel* copy = dragOut(0, dragged);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, copy);
    EXPECT_EQ(AppLayouts().m_pFallbackPanel, copy);

    // Another thumbnail dragged leaves the activation where it was.
    CImagePanel* other = nullptr;
    CImagePanel* otherCopy = dragOut(2, other);
    ASSERT_NE(otherCopy, nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, copy);
    EXPECT_EQ(AppLayouts().m_pFallbackPanel, copy);
}

// A double-click on a thumbnail shows its series in the first free cell of any monitor; with
// every cell taken the user is told there is none.
TEST_F(CCardsOnScreenTest, ADoubleClickedThumbnailTakesAFreeCellOfAnyMonitorOrSaysThereIsNone)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    CImagePanel* thumbnail = thumbs->GetItems()[1]->GetPanel();
    CDcvGroup* group = thumbs->GetItems()[1]->GetGroup();
    auto doubleClick = [&] {
        QWidget* view = thumbnail->GetCurrentTileView();
        ASSERT_NE(view, nullptr);
        const QPoint at(view->width() / 2, view->height() / 2);
        const QEvent::Type types[] = { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease };
        for (QEvent::Type type : types) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &event);
        }
        Settle();
    };
    // Every double-click fills a free cell until none is left; then the user is told.
    m_dialogs.AnswerBox(IDOK);
    int placed = 0;
    while (m_dialogs.Boxes().empty() && placed < 20) {
        const int before = int(AppViews().GetGridImagePanels().size());
        doubleClick();
        if (m_dialogs.Boxes().empty()) {
            ASSERT_EQ(int(AppViews().GetGridImagePanels().size()), before + 1) << placed;
            ++placed;
        }
    }
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "No appropriate window in layout");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "View image");

    // The last monitor's cell emptied: the series goes there, active and in focus.
    CGridPage* last = AppViewer().m_pDisplayPageSet->GetPage(2);
    ASSERT_NE(last, nullptr);
    CPageCell* cell = last->GetCells().back();
    ASSERT_NE(cell->GetContent(), nullptr);
    cell->ReplaceAndDeletePanel(nullptr, TRUE);
    Settle();
    doubleClick();
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
    auto* shown = dynamic_cast<CImagePanel*>(cell->GetContent());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetKind(), 3);
    EXPECT_EQ(shown->GetCurrentSeries(), group);
    EXPECT_EQ(AppActive().m_pActivePanel, shown);
    EXPECT_EQ(thumbs->GetItems()[1]->GetPanel(), thumbnail) << "the thumbnail stays";
}

TEST_F(CCardsOnScreenTest, ThumbnailsInSightRaiseTheirImagesDownloads)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    thumbs->viewport()->repaint();
    for (CStudyItem* item : thumbs->GetItems()) {
        CDcvImage* image = item->GetGroup()->GetImage(0);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->GetTileFlags(), 0u) << item->GetGroup()->GetSeriesNumber();
    }
}

TEST_F(CCardsOnScreenTest, AClickBesideTheThumbnailsInTheSizeModeStepsTheSize)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    QWidget* viewport = thumbs->viewport();
    const QPoint beside(viewport->width() - 3, viewport->height() - 3);
    ASSERT_EQ(viewport->childAt(beside), nullptr);
    auto click = [&](Qt::KeyboardModifiers mods) {
        for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, beside, viewport->mapToGlobal(beside), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, mods);
            QApplication::sendEvent(viewport, &event);
        }
        Settle();
    };
    AppLayouts().SetThumbnailSize(64);
    struct {
        int mode;
        Qt::KeyboardModifiers mods;
        int size;
    } const steps[] = {
        { 1, Qt::NoModifier, 80 }, { 1, Qt::ShiftModifier, 96 }, { 1, Qt::ControlModifier, 80 },
        { 1, Qt::ControlModifier | Qt::ShiftModifier, 64 },
        { 0, Qt::NoModifier, 64 }, // outside the mode a click only selects
    };
    for (const auto& step : steps) {
        AppModes().SetCursorMode(step.mode);
        click(step.mods);
        EXPECT_EQ(AppModality().m_thumbSize, step.size) << step.mode << " " << int(step.mods);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    AppModes().SetCursorMode(0);
}

// A splitter drag snaps the thumbnail strip to whole columns; a drag that ends in the column
// band where it started still changes the count by one when it is longer than 10 pixels, and
// the count stays within the most series of one study.
TEST_F(CCardsOnScreenTest, ADragWithinItsColumnBandStepsTheColumnsWhenLongerThanTenPixels)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_EQ(thumbs->GetMaxSeriesCount(), 3);
    const BOOL fixed = AppLayouts().m_thumbStripFixed;
    const int columns = AppLayouts().m_thumbStripColumns;
    const int c = AppModality().m_thumbSize + 10;
    auto width = [&](int n) { return c * n + 2 * 2 + 10; };
    struct Case {
        int from;
        int drag;
        int columns;
    };
    const Case cases[] = {
        { 1, 5, 1 }, // within the band, short
        { 1, 20, 2 }, // within the band, longer than 10 pixels
        { 2, -5, 2 },
        { 2, -20, 1 },
        { 1, c, 2 }, // into the next band
        { 3, 20, 3 }, // no more columns than series
        { 1, -c, 0 }, // no column: the strip goes
    };
    for (const Case& k : cases) {
        const int from = width(k.from);
        const int snapped = thumbs->SnapWidth(from, from + k.drag);
        EXPECT_EQ(AppLayouts().m_thumbStripFixed ? AppLayouts().m_thumbStripColumns : 0, k.columns)
            << k.from << " " << k.drag;
        if (k.columns == 0)
            EXPECT_EQ(snapped, 0);
        else
            EXPECT_GE(snapped, width(k.columns)) << k.from << " " << k.drag;
    }
    AppLayouts().m_thumbStripColumns = columns;
    AppLayouts().m_thumbStripFixed = fixed;
}

TEST_F(CCardsOnScreenTest, AStudyHeaderShowsAWholeCopyWhileTheMouseIsOverIt)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_FALSE(thumbs->GetHeaders().empty());
    CStudyHeader* header = thumbs->GetHeaders()[0];
    const QPoint inside(3, 3);
    QMouseEvent move(QEvent::MouseMove, inside, header->mapToGlobal(inside), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
    CStudyHeader* copy = header->GetHoverCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsHoverCopy());
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->GetText(), header->GetText());
    EXPECT_EQ(copy->geometry().topLeft(), header->mapToGlobal(QPoint(0, 0)));
    EXPECT_GE(copy->width(), header->width());
    // The header holds the mouse while the copy shows: a second move keeps the one copy, and
    // so does the Leave the copy appearing under the pointer brings; a move off the copy
    // takes it away and lets the mouse go.
    EXPECT_EQ(QWidget::mouseGrabber(), header);
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(header->GetHoverCopy(), copy);
    QCursor::setPos(header->mapToGlobal(inside));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header, &leave);
    EXPECT_EQ(header->GetHoverCopy(), copy);
    const QPoint away = copy->geometry().bottomRight() + QPoint(40, 40);
    QMouseEvent off(QEvent::MouseMove, header->mapFromGlobal(away), away, Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &off);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // While the magnifier shows, the mouse over the header makes no copy.
    ASSERT_NE(AppCards().m_pMagnifier, nullptr);
    AppCards().m_pMagnifier->Show();
    ASSERT_TRUE(AppLayouts().IsMagnifierShown());
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    AppCards().m_pMagnifier->Hide();
    QApplication::sendEvent(header, &move);
    EXPECT_NE(header->GetHoverCopy(), nullptr);
    QApplication::sendEvent(header, &off);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
}

TEST_F(CCardsOnScreenTest, TheLayoutManagersCaptionNamesTheActiveImageOrElseTheStudy)
{
    CStudyPanel* manager = AppCards().m_pStudyPanels[0];
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetCaption(), " Layout manager");
    OpenStudy();
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    AppActive().SetActivePanel(panels.front(), TRUE);
    Settle();
    CImageTile* tile = AppActive().GetActiveTile();
    ASSERT_NE(tile, nullptr);
    const std::string label = tile->GetPatientLabel();
    EXPECT_EQ(label.rfind("Cards, Test ", 0), 0u) << label;
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + label);

    // No active image: the study's title stands there instead.
    AppActive().SetActivePanel(nullptr, TRUE);
    Settle();
    const std::string title = AppStudyDoc().GetCurrentStudyTitle();
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + title);
}

// Pixels arrive image by image; the caption is built again only when what it says changes.
TEST_F(CCardsOnScreenTest, TheLayoutManagersCaptionIsBuiltAgainOnlyWhenItsTextChanges)
{
    CStudyPanel* manager = AppCards().m_pStudyPanels[0];
    ASSERT_NE(manager, nullptr);
    OpenStudy();
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    AppActive().SetActivePanel(panels.front(), TRUE);
    Settle();
    CImageTile* tile = AppActive().GetActiveTile();
    ASSERT_NE(tile, nullptr);
    CDcvImage* shown = tile->GetImage();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());
    const int builds = manager->GetCaptionBuildCount();

    int binds = 0;
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (CDicomImage* pixels = image->GetPixelImage()) {
                    image->SetPixelImage(pixels);
                    ++binds;
                }
    Settle();
    ASSERT_GT(binds, 1);
    EXPECT_EQ(manager->GetCaptionBuildCount(), builds);
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());

    // The shown image's transfer text is part of the caption.
    shown->UpdateProgress(0, 10.0, 100, 1000, "J2K 10:1", 1);
    Settle();
    EXPECT_EQ(manager->GetCaptionBuildCount(), builds + 1);
    EXPECT_NE(manager->GetCaption().find("J2K 10:1"), std::string::npos) << manager->GetCaption();
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());
}

TEST_F(CCardsOnScreenTest, StudyPanelsKeepTheirLayoutWhileAStudyIsRead)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    const int size = AppModality().m_thumbSize;
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    ASSERT_EQ(thumbs->GetGeometry().cells.size(), 3u);
    ASSERT_EQ(thumbs->GetGeometry().cells.at(0).width(), size);
    ++AppStudyDoc().m_studyReadingCount;
    AppLayouts().SetThumbnailSize(size + 16);
    thumbs->Refresh(0, 0);
    EXPECT_EQ(thumbs->GetGeometry().cells.at(0).width(), size);
    --AppStudyDoc().m_studyReadingCount;
    thumbs->Refresh(0, 0);
    EXPECT_NE(AppModality().m_thumbSize, size);
    EXPECT_EQ(thumbs->GetGeometry().cells.at(0).width(), AppModality().m_thumbSize);
    AppLayouts().SetThumbnailSize(size);
}

TEST_F(CCardsOnScreenTest, ThumbnailPlaceNamesLeadBackToTheirPanels)
{
    OpenStudy();
    for (int which : { 0, 1 }) {
        CStudyPanel* panel = AppCards().m_pStudyPanels[which];
        ASSERT_NE(panel, nullptr) << which;
        const std::string kind = which == 1 ? "thumbpanel" : "monitorpanel";
        ASSERT_EQ(panel->GetItems().size(), 3u) << kind;
        for (CStudyItem* item : panel->GetItems()) {
            const std::string place = GetPanelPlaceName(item->GetPanel());
            SCOPED_TRACE(place);
            EXPECT_EQ(place.rfind(std::to_string(kind.size()) + " " + kind, 0), 0u);
            EXPECT_EQ(FindPanelByPlaceName(place), item->GetPanel());
        }
    }
    // A reference to a series the study does not have names no panel.
    EXPECT_EQ(FindPanelByPlaceName("10 thumbpanel29 1.2.826.0.1.3680043.2.93.82.1 7 "), nullptr);
    EXPECT_EQ(FindPanelByPlaceName("10 thumbpanel4 none"), nullptr);
}

TEST_F(CCardsOnScreenTest, F6ShowsAndHidesTheLayoutManagerWhichNeverCloses)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(frame->isVisible());
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    ASSERT_TRUE(frame->isVisible());
    EXPECT_TRUE(AppCards().IsCardShown(AppCards().m_pMonitorPanel));
    // F6 in the card itself hides it again.
    PressKey(frame, Qt::Key_F6);
    EXPECT_FALSE(frame->isVisible());

    // The close box and "&Close" hide the card; the frame stays.
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const Case cases[] = {
        { "close box", [&] { frame->close(); } },
        { "&Close", [&] { frame->OnCmdMsg(33010, nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
        Settle();
        ASSERT_TRUE(frame->isVisible());
        c.close();
        Settle();
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(LayoutManagerFrame(), frame);
    }
}

TEST_F(CCardsOnScreenTest, KeepOnTopIsTickedExactlyWhileTheFrameIsOnTop)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    const BOOL before = frame->IsKeepOnTop();
    EXPECT_EQ(KeepOnTopTicked(frame), before);
    // Toggled on it activates the frame; toggled off it does not.
    for (BOOL expected : { before ? FALSE : TRUE, before }) {
        frame->OnCmdMsg(33000, nullptr);
        Settle();
        EXPECT_EQ(frame->IsKeepOnTop(), expected);
        EXPECT_EQ(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint), expected != FALSE);
        EXPECT_EQ(KeepOnTopTicked(frame), expected);
        EXPECT_TRUE(frame->isVisible());
    }
}

TEST_F(CCardsOnScreenTest, ARightClickInACardOffersItsFrameCommands)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    ASSERT_TRUE(frame->isVisible());
    const BOOL onTop = frame->IsKeepOnTop();
    QStringList items;
    bool ticked = false;
    QString pick = "&Keep on top";
    CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint&) -> QAction* {
        items.clear();
        QAction* picked = nullptr;
        for (QAction* action : popup.actions()) {
            items << action->text();
            if (action->text() == "&Keep on top")
                ticked = action->isChecked();
            if (action->text() == pick)
                picked = action;
        }
        return picked;
    });
    QWidget* inside = frame->centralWidget();
    ASSERT_NE(inside, nullptr);
    const QPoint at = inside->mapTo(frame, QPoint(10, 10));
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, frame->mapToGlobal(at));
    QApplication::sendEvent(frame, &click);
    Settle();
    EXPECT_EQ(items, QStringList({ "&Close", "&Keep on top" }));
    EXPECT_EQ(ticked, onTop != FALSE);
    EXPECT_EQ(frame->IsKeepOnTop(), !onTop);

    pick = "&Close";
    QApplication::sendEvent(frame, &click);
    Settle();
    CQBMainFrm::SetPopupTracker({});
    EXPECT_FALSE(frame->isVisible());
    if (frame->IsKeepOnTop() != onTop)
        frame->SetKeepOnTop(onTop, FALSE);
}

TEST_F(CCardsOnScreenTest, TheLayoutManagerComesBackWhereItWasUnlessNoMonitorShowsItsCaption)
{
    const RECT fallback = AppMonitors().GetDefaultLayoutManagerRect();
    struct Case {
        const char* name;
        QRect placed;
        bool kept;
    };
    const Case cases[] = {
        { "on monitor 1", QRect(1100, 100, 500, 400), true },
        { "across monitors 1 and 2", QRect(1900, 50, 500, 400), true },
        { "right of every monitor", QRect(3500, 100, 500, 400), false },
        { "a sliver on monitor 2", QRect(3068, 100, 500, 400), false },
        { "above every monitor", QRect(100, -900, 500, 400), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCardFrame* frame = LayoutManagerFrame();
        ASSERT_NE(frame, nullptr);
        AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
        Settle();
        frame->setGeometry(c.placed);
        Settle();
        AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
        Settle();
        // A restart of the cards reads the saved placement.
        AppCards().DestroyCards();
        ASSERT_NE(AppCards().CreateCards(), nullptr);
        frame = LayoutManagerFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->isVisible());
        const QRect expected = c.kept
            ? c.placed
            : QRect(fallback.left, fallback.top, fallback.right - fallback.left,
                fallback.bottom - fallback.top);
        EXPECT_EQ(frame->geometry(), expected);
    }
}

TEST_F(CCardsOnScreenTest, AHiddenOrMinimisedCardSavesNoPlacement)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    frame->SavePlacement();
    EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    frame->showMinimized();
    Settle();
    if (frame->isMinimized()) {
        frame->SavePlacement();
        EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    }
    frame->showNormal();
    Settle();
    frame->SavePlacement();
    EXPECT_NE(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "FrameVer", ""), "330103");
}

TEST_F(CCardsOnScreenTest, CardsKeepTheirMinimumSizes)
{
    struct Case {
        const char* name;
        CCardPanel* card;
        QSize minimum;
    };
    const Case cases[] = {
        { "layout manager", AppCards().m_pMonitorPanel, QSize(400, 300) },
        { "info", AppCards().m_pInfoPanel, QSize(400, 300) },
        { "CD contents", AppCards().m_pCachePanel, QSize(160, 120) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.card, nullptr);
        CCardFrame* frame = c.card->GetFrame();
        ASSERT_NE(frame, nullptr);
        frame->resize(50, 50);
        EXPECT_EQ(frame->size(), c.minimum);
    }
}

TEST_F(CCardsOnScreenTest, TheTileDialogLaysTheActivePanelOutAndCancelLeavesIt)
{
    OpenStudy();
    CImagePanel* panel = nullptr;
    for (CImagePanel* each : AppViews().GetGridImagePanels())
        if (each->GetPage() && each->GetPage()->GetPageSet() == AppViewer().m_pDisplayPageSet)
            panel = each;
    ASSERT_NE(panel, nullptr);
    AppActive().SetActivePanel(panel, TRUE);
    int columns = 0;
    int rows = 0;
    AppLayouts().GetActiveTileLayout(&columns, &rows);

    struct Case {
        const char* name;
        QDialogButtonBox::StandardButton button;
        int columns;
        int rows;
    };
    const Case cases[] = {
        { "Cancel", QDialogButtonBox::Cancel, columns, rows },
        { "OK", QDialogButtonBox::Ok, 16, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* tile = dynamic_cast<CTileLayoutDlg*>(&dialog);
            if (!tile)
                return int(IDCANCEL);
            tile->GetRowEdit()->setText("99");
            tile->GetColumnEdit()->setText("2");
            dialog.findChild<QDialogButtonBox*>()->button(c.button)->click();
            return dialog.result() == QDialog::Accepted ? int(IDOK) : int(IDCANCEL);
        });
        AppMainFrames().m_pMasterFrame->OnCmdMsg(33049, nullptr);
        Settle();
        int nowColumns = 0;
        int nowRows = 0;
        AppLayouts().GetActiveTileLayout(&nowColumns, &nowRows);
        EXPECT_EQ(nowColumns, c.columns);
        EXPECT_EQ(nowRows, c.rows);
    }
}

namespace
{

// A press (and release) of the left button on a miniature's caption, Ctrl held or not.
void ClickCaption(CMonitorLayout* miniature, bool ctrl)
{
    const QPointF at = QRectF(miniature->GetCaptionRect()).center();
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    QMouseEvent press(QEvent::MouseButtonPress, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, mods);
    QApplication::sendEvent(miniature, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, mods);
    QApplication::sendEvent(miniature, &release);
    Settle();
}

// A double click on the caption as a hand gives it: through the X server's input queue on a
// real X server; elsewhere as the window system hands it over: press, release, double click,
// release.
void DoubleClickCaption(CMonitorLayout* miniature)
{
    const QPointF at = QRectF(miniature->GetCaptionRect()).center();
    if (QGuiApplication::platformName() == "xcb") {
        CXTestInput input;
        if (input.IsOpen()) {
            QWidget* window = miniature->window();
            window->raise();
            window->activateWindow();
            Settle();
            const QPoint screen = miniature->mapToGlobal(at.toPoint());
            ASSERT_EQ(QApplication::widgetAt(screen), miniature) << "the caption is covered";
            ASSERT_TRUE(input.DoubleClick(screen));
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Settle();
            return;
        }
    }
    ClickCaption(miniature, false);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(miniature, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(miniature, &release);
    Settle();
}

std::vector<int> Marks()
{
    std::vector<int> marks;
    for (int i = 0; i < 3; ++i)
        marks.push_back(AppMonitors().GetMonitorMark(i) ? 1 : 0);
    return marks;
}

} // namespace

TEST_F(CCardsOnScreenTest, TheLayoutManagerMarksMonitorsAndItsMiniaturesTakeLayoutsAndDrops)
{
    OpenStudy();
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    auto* frame = dynamic_cast<CLMFrame*>(LayoutManagerFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    CMonitorPanel* monitors = AppCards().m_pMonitorPanel;
    ASSERT_NE(monitors, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(monitors->GetMonitorAt(i), nullptr) << i;
        EXPECT_NE(monitors->GetMonitorAt(i)->GetPage(), nullptr) << i;
    }

    // A caption click marks that monitor alone; with Ctrl it toggles it and keeps the others.
    ClickCaption(monitors->GetMonitorAt(1), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 0, 1, 0 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 })) << "marked before, marked alone again";
    ClickCaption(monitors->GetMonitorAt(2), true);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 1 }));
    ClickCaption(monitors->GetMonitorAt(2), true);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));
    // A double click on a caption marks every monitor.
    DoubleClickCaption(monitors->GetMonitorAt(1));
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 1, 1 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));

    // "&4 up" of the card's Grid Layouts bar lays out the marked monitor 0: four cells, on the
    // monitor and in its miniature.
    CBarHolder* grid = frame->GetHolder(CLMFrame::kGridLayouts);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->GetBar(), nullptr);
    auto* fourUp = qobject_cast<QAbstractButton*>(grid->GetBar()->GetItem(33264 + 15));
    ASSERT_NE(fourUp, nullptr);
    fourUp->click();
    Settle();
    CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(0);
    CGridPage* miniature = monitors->GetMonitorAt(0)->GetPage();
    ASSERT_EQ(page->GetCells().size(), 4u);
    ASSERT_EQ(miniature->GetCells().size(), 4u);
    EXPECT_NE(AppViewer().m_pDisplayPageSet->GetPage(1)->GetCells().size(), 4u);

    // A thumbnail of the card dropped on miniature cell 3 shows its series in monitor 0's cell 3.
    CStudyPanel* studies = AppCards().m_pStudyPanels[0];
    ASSERT_NE(studies, nullptr);
    ASSERT_EQ(studies->GetItems().size(), 3u);
    CDcvGroup* group = studies->GetItems()[1]->GetGroup();
    CImagePanel* dragged = studies->GetItems()[1]->GetPanel();
    CPageCell* target = miniature->GetCells()[2];
    const RECT r = target->GetRect();
    auto* miniatureWindow = dynamic_cast<QWidget*>(miniature->GetWindowHost());
    ASSERT_NE(miniatureWindow, nullptr);
    const QPoint drop
        = miniatureWindow->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(dragged->BeginDrag(5, 5));
    const QPoint end = dragged->GetWindow()->mapFromGlobal(drop);
    CQBPanel* displaced = nullptr;
    ASSERT_TRUE(dragged->EndDrag(end.x(), end.y(), &displaced, miniature, FALSE));
    Settle();
    delete displaced;
    EXPECT_EQ(target->GetContent(), dragged);
    auto* shown = dynamic_cast<CImagePanel*>(page->FindCell(target->GetId())->GetContent());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetCurrentSeries(), group);
    EXPECT_NE(studies->FindSeriesItem(group), nullptr);
}

// Six monitors: a row of miniatures wider than the layout manager's card.
class CCardsOnSixMonitorsTest : public CCardsOnScreenTest
{
protected:
    int ScreenCount() const override { return 6; }
};

// With more monitors than the card's width holds, the row of miniatures scrolls sideways: the
// last miniature is out of sight until the row is scrolled to its end, and is then shown and
// takes clicks on its caption; the row never takes more than half of the card's height.
TEST_F(CCardsOnSixMonitorsTest, TheRowOfMiniaturesScrollsWhenWiderThanTheCard)
{
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    CMonitorPanel* monitors = AppCards().m_pMonitorPanel;
    ASSERT_NE(monitors, nullptr);
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(monitors->GetMonitorAt(i), nullptr) << i;
    CMonitorLayout* last = monitors->GetMonitorAt(5);
    QWidget* view = monitors->viewport();
    QScrollBar* bar = monitors->horizontalScrollBar();

    // Its card at its least size: the row runs past the right edge.
    frame->resize(400, 300);
    Settle();
    const int rowWidth = monitors->GetTotalSize().width();
    EXPECT_GE(rowWidth, 6 * (1024 / 5 + 6 + 10));
    ASSERT_GT(rowWidth, view->width());
    EXPECT_EQ(bar->maximum(), rowWidth - view->width());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(last->geometry().left(), view->width()) << "the last miniature is out of sight";
    QWidget* parent = monitors->parentWidget();
    ASSERT_NE(parent, nullptr);
    EXPECT_LE(monitors->height(), parent->height() / 2 + 4);
    EXPECT_LT(monitors->height(), 768 / 5 + 2 + 20) << "cut to half the card, not the row's";

    // Scrolled to its end, as the scroll bar's arrow held down takes it.
    while (bar->value() < bar->maximum())
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Settle();
    const QRect shown = last->geometry();
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), view->width());
    EXPECT_LT(monitors->GetMonitorAt(0)->geometry().right(), 0) << "the first went out of sight";
    // Its caption, as the screen shows it, takes the click and marks its monitor alone.
    const QImage screen = view->grab().toImage();
    const QPoint caption = shown.topLeft() + last->GetCaptionRect().center();
    EXPECT_EQ(screen.pixelColor(caption), last->grab().toImage().pixelColor(
                                              last->GetCaptionRect().center()));
    ClickCaption(last, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AppMonitors().GetMonitorMark(i) ? 1 : 0, i == 5 ? 1 : 0) << i;
}

TEST_F(CCardsOnScreenTest, HidingTheLayoutManagerHidesItsFloatingBars)
{
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    auto* frame = dynamic_cast<CLMFrame*>(LayoutManagerFrame());
    ASSERT_NE(frame, nullptr);
    CBarHolder* tile = frame->GetHolder(CLMFrame::kTileLayouts);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->IsShown());
    tile->ToggleFloating();
    Settle();
    ASSERT_TRUE(tile->IsFloating());
    AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
    Settle();
    EXPECT_FALSE(tile->IsShown());
    EXPECT_TRUE(frame->GetHolder(CLMFrame::kTemplates)->IsShown())
        << "docked bars go with the frame";
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    EXPECT_TRUE(tile->IsShown());
}

TEST_F(CCardsOnScreenTest, ANewLayoutNeedsANameThatIsNotBlank)
{
    int asked = 0;
    auto answer = [&](QDialog& dialog) {
        auto* named = dynamic_cast<CNewLayoutDlg*>(&dialog);
        if (!named)
            return int(IDCANCEL);
        ++asked;
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        named->GetEdit()->setText("   ");
        ok->click();
        EXPECT_FALSE(named->IsAccepted());
        named->GetEdit()->setText("  Mine ");
        ok->click();
        return named->IsAccepted() ? int(IDOK) : int(IDCANCEL);
    };
    m_dialogs.AnswerDialog(answer);
    AppLayouts().SaveCurrentLayout("");
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "You cannot give an empty name.");
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "Mine");
    AppProfile().DeleteProfileEntry("SavedLayouts", "Mine");
}

// The thumbnail of the marked image frames what the image view shows: a zoom of the view moves
// the frame at the next tick of the marker timer.
TEST_F(CCardsOnScreenTest, TheThumbnailFrameFollowsTheView)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    const std::vector<CImagePanel*> grid = AppViews().GetGridImagePanels();
    ASSERT_FALSE(grid.empty());
    CImagePanel* view = grid.front();
    AppActive().SetActivePanel(view, TRUE);
    Settle();
    CImageTile* shown = view->GetCurrentTile();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(AppActive().m_pMarkedTile, shown);
    CImageTile* thumb = nullptr;
    for (CStudyItem* item : thumbs->GetItems())
        if (CImageTile* tile = shown->GetImage()->FindTile(item->GetPanel()))
            thumb = tile;
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(thumb->GetHighlight(), 0);
    AppLife().StartMarkerAnimation();
    const RECT whole = thumb->m_navigationFrame;
    ASSERT_GT(whole.right - whole.left, 4);

    // Twice the zoom: the view shows the middle half, and the frame follows within ticks.
    int changed = 0;
    shown->SetZoom(1, shown->m_zoomX * 2, shown->m_zoomY * 2, &changed, TRUE, TRUE);
    shown->CenterImage(&changed, TRUE);
    Settle();
    EXPECT_TRUE(PumpUntil(
        [&] {
            const RECT now = thumb->m_navigationFrame;
            return now.right - now.left < whole.right - whole.left;
        },
        5));
    const RECT half = thumb->m_navigationFrame;
    EXPECT_NEAR(half.right - half.left, (whole.right - whole.left) / 2, 2);

    AppLife().StopMarkerAnimation();
}
