// The mouse and keys in the tiles of the sample study as the stand-in server serves it: every
// press, move and release goes to the main frame's window as the window system would deliver
// it, so the frame's own filter (the context menu) sees it too.
#include "support/ServedStudyScreen.h"

#include "TileMouseOnScreenTestShared.h"
#include "annotations/AnnotationList.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "base/FrameMessages.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "plugins/PluginManager.h"
#include "report/Report.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tile_mouse_test;

namespace
{

// A page set that only listens: the records the displayed set sends out.
class CRecordProbe : public CGridPageSet
{
public:
    void ApplyRecord(const std::string& record, int) override { records.push_back(record); }
    int Count(const std::string& text) const
    {
        return int(std::count_if(records.begin(), records.end(),
            [&](const std::string& r) { return r.find(text) != std::string::npos; }));
    }
    std::vector<std::string> records;
};

// A mouse message at a point of the top-level window.
void SendWindowMouse(QWidget* top, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
    QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
    QApplication::sendEvent(top->windowHandle(), &event);
}

} // namespace

TEST_F(CTileMouseTest, ALeftDragAtExplicitZoomPansEveryTileAndSendsTheMove)
{
    ZoomOne();
    CRecordProbe probe;
    AppViewer().GetPageSetList().AddTail(&probe);
    std::vector<POINT> before;
    for (CImageTile* tile : m_panel->GetTiles())
        before.push_back(POINT { tile->m_offsetX, tile->m_offsetY });
    const QPoint from = Centre();
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(30, 10) });
    AppViewer().GetPageSetList().Remove(&probe);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(m_panel->GetTiles()[i]->m_offsetX, before[i].x + 30) << i;
        EXPECT_EQ(m_panel->GetTiles()[i]->m_offsetY, before[i].y + 10) << i;
    }
    EXPECT_EQ(probe.Count("MoveImagePosition 30 10 1"), 1);
    EXPECT_EQ(m_view->GetDragState(), 0);
    EXPECT_TRUE(AppFrames().m_noDrag);
}

TEST_F(CTileMouseTest, ALeftDragAtFitScrollsTheImagesInstead)
{
    ASSERT_GT(m_panel->GetTiles().size(), 1u);
    ASSERT_EQ(m_panel->GetCurrentTile()->m_zoomMode, 0);
    const int first = m_panel->GetCurrentIndex();
    const POINT offset { m_panel->GetCurrentTile()->m_offsetX,
        m_panel->GetCurrentTile()->m_offsetY };
    const int perImage = CImagePanel::ScrollPixelsPerImage(int(m_panel->GetTiles().size()));
    const QPoint from(Centre().x(), 10);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(0, 3 * perImage) });
    EXPECT_EQ(m_panel->GetCurrentIndex(), first + 3);
    EXPECT_EQ(m_panel->GetCurrentTile()->m_offsetX, offset.x);
    EXPECT_FALSE(m_panel->IsScrollDragging());
}

TEST_F(CTileMouseTest, ARightDragAcrossTheReferenceWidthShiftsTheWindowByAQuarterOfItsRange)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        int dx; // in reference widths / 4 for Shift
    };
    const Case cases[] = { { Qt::NoModifier, 800 }, { Qt::ShiftModifier, 200 } };
    AppModes().m_referenceWidth = 800;
    AppModes().m_referenceHeight = 600;
    for (const Case& c : cases) {
        CImageTile* tile = m_panel->GetCurrentTile();
        const int range = tile->GetImage()->GetBarMaxWidth();
        ASSERT_GT(range, 8);
        const int window = tile->m_windowWidth;
        ASSERT_LE(window, range - range / 4) << "the drag must not reach the top of the range";
        const int menus = m_generalMenus;
        // Rightwards, in steps, ending a whole reference width (or a quarter with Shift) away.
        const QPoint from(5, Centre().y());
        Drag(m_view, Qt::RightButton, from, { from + QPoint(c.dx / 2, 0), from + QPoint(c.dx, 0) },
            c.mods);
        EXPECT_EQ(tile->m_windowWidth, window + range / 4) << c.dx;
        EXPECT_EQ(m_generalMenus, menus) << "no context menu after a window/level drag";
        EXPECT_TRUE(AppFrames().m_noDrag);
    }
}

TEST_F(CTileMouseTest, ARightClickWithoutMovementStillOpensTheContextMenu)
{
    const int window = m_panel->GetCurrentTile()->m_windowWidth;
    Drag(m_view, Qt::RightButton, Centre(), {});
    EXPECT_EQ(m_generalMenus, 1);
    EXPECT_EQ(m_panel->GetCurrentTile()->m_windowWidth, window);
}

TEST_F(CTileMouseTest, ZoomRectanglesGiveTheLimitedFactorsOrTheGeneralMenu)
{
    ZoomOne();
    const int w = m_view->width();
    // Half-widths of a centred rectangle: w / (2 dx + 1) is the factor at zoom 1.
    struct Case {
        int half; // horizontal distance from the press
        bool escape;
        double zoom; // 0: no zoom, the general menu
    };
    const Case cases[] = {
        { 1, false, 0 }, // above 16
        { w / 24, false, 8 }, // between 8 and 16
        { 5 * w, false, 0.125 }, // below 0.125
        { w / 3, true, -1 }, // Escape: the factor computed before it (about 1.5)
    };
    for (const Case& c : cases) {
        ZoomOne();
        AppModes().SetCursorMode(1);
        const int menus = m_generalMenus;
        const QPoint from = Centre();
        const QPoint to = from + QPoint(c.half, 0);
        SendMouse(m_view, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, from);
        SendMouse(m_view, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, to);
        ASSERT_TRUE(m_view->IsTrackingZoomRect());
        const double last = m_view->GetZoomRectFactor();
        if (c.escape) {
            SendKey(m_view, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            EXPECT_FALSE(m_view->IsTrackingZoomRect());
        }
        SendMouse(m_view, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, to);
        Settle();
        const double zoom = m_panel->GetCurrentTile()->m_storedZoomX;
        if (c.zoom == 0) {
            EXPECT_EQ(m_generalMenus, menus + 1) << c.half;
            EXPECT_DOUBLE_EQ(zoom, 1.0) << c.half;
        } else {
            EXPECT_EQ(m_generalMenus, menus) << c.half;
            EXPECT_NEAR(zoom, c.zoom > 0 ? c.zoom : last, 1e-6) << c.half;
            EXPECT_EQ(AppFrames().m_cursorMode, 0);
        }
    }
}

TEST_F(CTileMouseTest, AClipFrameEdgeStopsTwentyPixelsFromTheOther)
{
    ZoomOne();
    const RECT image = m_view->GetImageRect();
    // Crop to a band in the middle of the image, then drag its left edge past the right one.
    AppModes().SetCursorMode(5);
    const QPoint a(image.left + 40, image.top + 40);
    const QPoint b(image.left + 140, image.top + 120);
    Drag(m_view, Qt::LeftButton, a, { b });
    ASSERT_TRUE(m_panel->GetCurrentTile()->m_clipActive);
    ASSERT_EQ(AppFrames().m_cursorMode, 0);
    RECT clip = m_panel->GetCurrentTile()->GetDisplayedClipRect();
    ASSERT_EQ(clip.right - clip.left, 100);
    const QPoint edge(clip.left + 2, (clip.top + clip.bottom) / 2);
    Drag(m_view, Qt::LeftButton, edge, { edge + QPoint(60, 0), edge + QPoint(200, 0) });
    clip = m_panel->GetCurrentTile()->GetDisplayedClipRect();
    EXPECT_EQ(clip.right - clip.left, 20);
    EXPECT_EQ(clip.right, image.left + 140);
    EXPECT_FALSE(m_view->IsDraggingFrame());
}

TEST_F(CTileMouseTest, ASeriesDraggedByItsHandleMovesAndWithCtrlIsCopied)
{
    struct Case {
        int distance; // pixels moved before going to the other cell; 1: no drag at all
        Qt::KeyboardModifiers mods;
    };
    const Case cases[]
        = { { 1, Qt::NoModifier }, { 20, Qt::NoModifier }, { 20, Qt::ControlModifier } };
    // A moved panel is replaced by its copy: the page is what stays.
    CGridPage* page = m_panel->GetPage();
    for (const Case& c : cases) {
        std::vector<CImagePanel*> panels;
        for (CImagePanel* p : AppViews().GetGridImagePanels())
            if (p->GetKind() == 3 && p->GetCell() && p->GetCurrentTileView() && p->GetPage()
                && p->GetPage() == page)
                panels.push_back(p);
        ASSERT_GE(panels.size(), 2u) << "the sample study shows two series";
        CImagePanel* dragged = panels[0];
        CImagePanel* other = panels[1];
        CPageCell* home = dragged->GetCell();
        CPageCell* there = other->GetCell();
        CDcvImage* draggedImage = dragged->GetCurrentImage();
        CDcvImage* otherImage = other->GetCurrentImage();
        ASSERT_NE(draggedImage->GetGroup(), otherImage->GetGroup());
        CTileView* view = dragged->GetCurrentTileView();
        view->repaint();
        const RECT icon = view->m_iconRects[0];
        ASSERT_GT(icon.right, icon.left);
        QWidget* top = view->window();
        const QPoint handle
            = view->mapTo(top, QPoint((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2));
        CTileView* otherView = other->GetCurrentTileView();
        const QPoint target
            = otherView->mapTo(top, QPoint(otherView->width() / 2, otherView->height() / 2));

        QPointer<QWidget> draggedWindow = dragged->GetWindow();
        SendWindowMouse(top, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, handle);
        ASSERT_EQ(AppModes().m_pHotPanel, dragged);
        ASSERT_EQ(AppModes().m_hotKind, 1);
        SendWindowMouse(top, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, handle);
        SendWindowMouse(top, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
            handle + QPoint(c.distance, c.distance), c.mods);
        if (c.distance > 1) {
            SendWindowMouse(top, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, target, c.mods);
            SendWindowMouse(
                top, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, target, c.mods);
        } else {
            SendWindowMouse(top, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
                handle + QPoint(1, 1), c.mods);
        }
        Settle();
        EXPECT_EQ(AppModes().m_pHotDragPanel, nullptr);
        if (c.distance == 1) {
            EXPECT_EQ(home->GetContent(), dragged);
            EXPECT_EQ(there->GetContent(), other);
        } else if (c.mods & Qt::ControlModifier) {
            EXPECT_EQ(home->GetContent(), dragged);
            EXPECT_EQ(there->GetContent(), other);
            EXPECT_EQ(other->GetCurrentImage()->GetGroup(), draggedImage->GetGroup());
            EXPECT_EQ(dragged->GetCurrentImage(), draggedImage);
        } else {
            // A copy of the dragged series takes the cell and becomes active; the dragged
            // panel itself goes once the release is handled.
            auto* arrived = dynamic_cast<CImagePanel*>(there->GetContent());
            ASSERT_NE(arrived, nullptr);
            EXPECT_NE(arrived, other);
            EXPECT_EQ(arrived->GetCurrentImage(), draggedImage);
            EXPECT_EQ(AppActive().m_pActivePanel, arrived);
            EXPECT_EQ(home->GetContent(), other);
            EXPECT_TRUE(draggedWindow.isNull());
        }
    }
}

TEST_F(CTileMouseTest, AtFactorTwoTheGlassShowsTheTilePictureEnlargedAboutItsCentre)
{
    CMagnifierWindow* glass = AppCards().m_pMagnifier.get();
    ASSERT_NE(glass, nullptr);
    ZoomOne();
    m_view->repaint();
    const QImage tile = m_view->grab().toImage();
    AppResources().LoadCursors();
    glass->SetZoom(2);
    glass->resize(100, 100);
    // Over a point of the image, away from the corner texts and icons.
    const QPoint centre = Centre() + QPoint(7, -5);
    glass->move(m_view->mapToGlobal(centre) - QPoint(50, 50));
    glass->Show();
    Settle();
    const QImage shot = glass->grab().toImage();
    // Over the picture the glass shows the application's cursor of resource 301 (the table the
    // start-up loads).
    const QCursor* glassCursor = AppResources().GetResourceCursor(301);
    ASSERT_NE(glassCursor, nullptr);
    EXPECT_EQ(glass->cursor().pixmap().toImage(), glassCursor->pixmap().toImage());
    EXPECT_NE(glass->cursor().pixmap().toImage(),
        AppResources().GetResourceCursor(300)->pixmap().toImage());
    glass->Hide();
    ASSERT_EQ(shot.width(), 100);
    // Glass pixel g shows the view pixel centre - 25 + g / 2.
    int compared = 0;
    int differing = 0;
    int structure = 0;
    for (int gy = 2; gy < 98; gy += 3)
        for (int gx = 2; gx < 98; gx += 3) {
            const int vx = centre.x() - 25 + gx / 2;
            const int vy = centre.y() - 25 + gy / 2;
            const int g = qGray(shot.pixel(gx, gy));
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = std::abs(qGray(tile.pixel(vx + dx, vy + dy)) - g) <= 2;
            ++compared;
            differing += near ? 0 : 1;
            // Pixels at factor 1 would be far from where factor 2 puts them.
            if (std::abs(qGray(tile.pixel(centre.x() - 50 + gx, centre.y() - 50 + gy)) - g) > 2)
                ++structure;
        }
    EXPECT_LT(differing, compared / 20);
    EXPECT_GT(structure, 0) << "the picture under the glass must not be flat";
}

TEST_F(CTileMouseTest, APressOnASplitLineAtATilesEdgeDragsTheLine)
{
    CImagePanel* left = nullptr;
    for (CImagePanel* p : AppViews().GetGridImagePanels())
        if (p->GetKind() == 3 && p->GetCell() && p->GetPage() == m_panel->GetPage()
            && !p->GetCell()->GetRight()->IsFixed())
            left = p;
    ASSERT_NE(left, nullptr) << "a cell with a movable right line";
    CTileView* view = left->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    const int line = left->GetCell()->GetRight()->GetPosition();
    const int window = left->GetCurrentTile()->m_windowWidth;
    QWidget* top = view->window();
    const QPoint edge = view->mapTo(top, QPoint(view->width() - 1, view->height() / 2));
    SendWindowMouse(top, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, edge);
    SendWindowMouse(top, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, edge - QPoint(40, 0));
    SendWindowMouse(
        top, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, edge - QPoint(40, 0));
    Settle();
    EXPECT_LT(left->GetCell()->GetRight()->GetPosition(), line);
    EXPECT_EQ(view->GetDragState(), 0) << "the press went to the line, not to the tile";
    EXPECT_EQ(left->GetCurrentTile()->m_windowWidth, window);
}

// The report of the study in focus takes the figure size its modality has now.
TEST_F(CTileMouseTest, ApplyingTheFigureSizeGivesTheReportInFocusItsModalitysSize)
{
    AppModes().SetCursorMode(2);
    Click(m_view, Centre());
    CDcvImage* image = m_view->GetImage();
    ASSERT_NE(image, nullptr);
    CDcvStudy* study = image->GetStudy();
    CReport* report = study->GetReport();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->GetTotalFigureCount(), 1);
    ASSERT_EQ(AppStudyDoc().GetStudyInFocus(), study);
    // The figure size of the study's modality changes in the settings.
    const int row = CModalitySettings::ValidRow(study->GetModalityIndex());
    const int before = report->GetFigureWidth();
    const int wanted = before == 96 ? 128 : 96;
    auto applyFigureSize = [row](int size) {
        CCustomizeSettings record;
        AppSettings().FillCustomizeRecord(record, CCustomizeSettings::kLayout);
        record.tables.figureSize[std::size_t(row)] = size;
        AppSettings().ApplySettings(record, CCustomizeSettings::kLayout,
            AppModality().m_modalityTables.multiMon[0], AppModality().m_modalityTables.multiMon[0]);
    };
    const int saved = AppModality().m_modalityTables.figureSize[std::size_t(row)];
    applyFigureSize(wanted);
    ASSERT_EQ(AppViewer().GetThumbnailSize(study->GetModalityIndex()).cx, wanted);
    EXPECT_EQ(report->GetFigureWidth(), before) << "the report keeps its size until asked";
    AppStudyDoc().ApplyStudyThumbnailSize();
    EXPECT_EQ(report->GetFigureWidth(), wanted);
    EXPECT_EQ(report->GetFigureHeight(), wanted);
    applyFigureSize(saved);
}

// Scrolling by the mouse takes the keys: Page Down moves nothing, Escape ends the scroll at
// the image it reached, and the moves and the release after it scroll no further.
TEST_F(CTileMouseTest, EscapeEndsAScrollByTheMouseAtTheImageItReached)
{
    ASSERT_GT(m_panel->GetTiles().size(), 5u);
    ASSERT_EQ(m_panel->GetCurrentTile()->m_zoomMode, 0);
    m_panel->SetCurrentIndex(0);
    const int perImage = CImagePanel::ScrollPixelsPerImage(int(m_panel->GetTiles().size()));
    const QPoint from(Centre().x(), 10);
    SendMouse(m_view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    SendMouse(
        m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(0, 2 * perImage));
    ASSERT_TRUE(m_panel->IsScrollDragging());
    ASSERT_EQ(m_panel->GetCurrentIndex(), 2);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2) << "keys are taken while scrolling";
    EXPECT_TRUE(m_panel->IsScrollDragging());
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(m_panel->IsScrollDragging());
    SendMouse(
        m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(0, 4 * perImage));
    SendMouse(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
        from + QPoint(0, 4 * perImage));
    Settle();
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
    EXPECT_EQ(m_view->GetDragState(), 0);
    // The keys are the panel's again.
    SendKey(m_view, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_GT(m_panel->GetCurrentIndex(), 2);
}

// In report attachment mode a click attaches the image with its view and ends the mode; a
// click on an attached image asks before it removes the figure, and a report that may not be
// changed says why and takes nothing.
TEST_F(CTileMouseTest, AReportAttachmentClickAttachesTheImageOrAsksToRemoveIt)
{
    CImageTile* tile = m_panel->GetCurrentTile();
    CDcvStudy* study = tile->GetImage()->GetStudy();
    ASSERT_NE(study, nullptr);
    CReport* report = study->GetReport();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->GetTotalFigureCount(), 0);

    AppModes().SetCursorMode(2);
    Click(m_view, Centre());
    EXPECT_EQ(report->GetTotalFigureCount(), 1);
    EXPECT_EQ(tile->m_figureMark, 1);
    EXPECT_EQ(tile->GetImage()->GetReportReferences(), 1);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(AppFrames().m_cursorMode, 0);

    struct Case {
        int answer;
        Qt::KeyboardModifiers mods;
        int figures;
        int modeAfter;
    };
    // No does nothing, so the mode stays; Yes with Alt removes and keeps the mode.
    const Case cases[] = { { IDNO, Qt::NoModifier, 1, 2 }, { IDYES, Qt::AltModifier, 0, 2 } };
    for (const Case& c : cases) {
        AppModes().SetCursorMode(2);
        const std::size_t boxes = m_dialogs.Boxes().size();
        m_dialogs.AnswerBox(c.answer);
        Click(m_view, Centre(), c.mods);
        ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1) << c.answer;
        EXPECT_EQ(m_dialogs.Boxes().back().text,
            "This image is attached to the report.\nDo you want to remove it?");
        EXPECT_EQ(report->GetTotalFigureCount(), c.figures) << c.answer;
        EXPECT_EQ(AppFrames().m_cursorMode, c.modeAfter) << c.answer;
    }
    EXPECT_EQ(tile->m_figureMark, 0);
    EXPECT_EQ(tile->GetImage()->GetReportReferences(), 0);

    // The server answered the lock: this user has no right to change the report.
    study->m_lockRequestFlag = 2;
    report->SetLockState(nullptr, "norights", 0);
    AppModes().SetCursorMode(2);
    const std::size_t boxes = m_dialogs.Boxes().size();
    Click(m_view, Centre());
    ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
    EXPECT_EQ(m_dialogs.Boxes().back().text,
        "You have no right to change the report\n(or this report may have been archived)");
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
    EXPECT_EQ(AppFrames().m_cursorMode, 2);
    study->m_lockRequestFlag = 0;
}

// A double-click on an image a plug-in made tells that plug-in (value 2 and the key flags);
// other images tell no plug-in.
TEST_F(CTileMouseTest, ADoubleClickOnAPluginsImageTellsThePlugin)
{
    CImageTile* made = m_panel->GetCurrentTile();
    made->GetImage()->SetInsertedInfo(std::make_unique<CInsertedImageInfo>("reformat"));
    auto doubleClick = [this](Qt::KeyboardModifiers mods) {
        const QPointF at = Centre();
        QMouseEvent event(QEvent::MouseButtonDblClick, at, m_view->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, mods);
        QApplication::sendEvent(m_view, &event);
        Settle();
    };
    CPluginManager& plugins = AppPlugins().PluginManager();
    // The key flags of the double-click: the left button and Shift.
    const WPARAM flags = 0x0001 | MK_SHIFT;
    doubleClick(Qt::ShiftModifier);
    EXPECT_EQ(plugins.GetLastForwarded().module, "reformat");
    EXPECT_EQ(plugins.GetLastForwarded().message, 0x8005u);
    EXPECT_EQ(plugins.GetLastForwarded().data, WPARAM(2) | (flags << 16));
    EXPECT_EQ(plugins.GetLastForwarded().tile, made);

    // Back to the tile layout, on the same image without the record.
    made->GetImage()->SetInsertedInfo(nullptr);
    doubleClick(Qt::NoModifier);
    EXPECT_EQ(plugins.GetLastForwarded().data, WPARAM(2) | (flags << 16))
        << "nothing new was forwarded";
}
