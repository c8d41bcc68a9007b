// The mouse and keys in the tiles of the sample study as the stand-in server serves it: every
// press, move and release goes to the main frame's window as the window system would deliver
// it, so the frame's own filter (the context menu) sees it too.
#include "support/ServedStudyScreen.h"

#include "annotations/AnnotationList.h"
#include "annotations/CalibrationWindow.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/TextAnnotation.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "app/QBApp.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/FrameMessages.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "plugins/PluginManager.h"
#include "report/Report.h"
#include "server/JobScheduler.h"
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

void SendMouse(CTileView* view, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
    QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* top = view->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    const QPoint p = view->mapTo(top, at);
    QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
    QApplication::sendEvent(top->windowHandle(), &event);
}

// Press at from, one move to every point of path, release at the last.
void Drag(CTileView* view, Qt::MouseButton button, QPoint from, const std::vector<QPoint>& path,
    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    SendMouse(view, QEvent::MouseButtonPress, button, button, from, mods);
    for (const QPoint& p : path)
        SendMouse(view, QEvent::MouseMove, Qt::NoButton, button, p, mods);
    SendMouse(view, QEvent::MouseButtonRelease, button, Qt::NoButton,
        path.empty() ? from : path.back(), mods);
    Settle();
}

void Click(CTileView* view, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Drag(view, Qt::LeftButton, at, {}, mods);
}

void SendKey(CTileView* view, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent event(type, key, mods);
    QApplication::sendEvent(view, &event);
}

class CTileMouseTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        CQBMainFrm::SetPopupTracker([this](QMenu&, const QPoint&) -> QAction* {
            ++m_generalMenus;
            return nullptr;
        });
        g_app.SetCursorMode(0);
        g_app.m_centerZoom = TRUE;
        m_panel = ShownPanel();
        ASSERT_NE(m_panel, nullptr);
        m_view = m_panel->GetCurrentTileView();
        ASSERT_NE(m_view, nullptr);
        ASSERT_GT(m_view->width(), 100);
        ASSERT_GT(m_view->height(), 100);
        m_view->repaint();
    }

    void TearDown() override
    {
        CQBMainFrm::SetPopupTracker({});
        SetAnnotationMenuTracker({});
        if (g_app.m_toolMode != 0)
            g_app.SelectAnnotationTool(g_app.m_toolMode);
        g_app.SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    static CImagePanel* ShownPanel()
    {
        for (CImagePanel* panel : g_app.GetGridImagePanels())
            if (panel->GetKind() == 3 && panel->GetCurrentTile()
                && panel->GetCurrentTile()->GetImage() && panel->GetCurrentTileView())
                return panel;
        return nullptr;
    }

    // Every tile of the panel at 1:1.
    void ZoomOne()
    {
        m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
        Settle();
    }

    QPoint Centre() const { return QPoint(m_view->width() / 2, m_view->height() / 2); }

    CTileView* m_view = nullptr;
    CImagePanel* m_panel = nullptr;
    int m_generalMenus = 0;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CTileMouseTest, ALeftDragAtExplicitZoomPansEveryTileAndSendsTheMove)
{
    ZoomOne();
    CRecordProbe probe;
    g_app.GetPageSetList().AddTail(&probe);
    std::vector<POINT> before;
    for (CImageTile* tile : m_panel->GetTiles())
        before.push_back(POINT { tile->m_offsetX, tile->m_offsetY });
    const QPoint from = Centre();
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(30, 10) });
    g_app.GetPageSetList().Remove(&probe);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(m_panel->GetTiles()[i]->m_offsetX, before[i].x + 30) << i;
        EXPECT_EQ(m_panel->GetTiles()[i]->m_offsetY, before[i].y + 10) << i;
    }
    EXPECT_EQ(probe.Count("MoveImagePosition 30 10 1"), 1);
    EXPECT_EQ(m_view->GetDragState(), 0);
    EXPECT_TRUE(g_app.m_noDrag);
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
    g_app.m_referenceWidth = 800;
    g_app.m_referenceHeight = 600;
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
        EXPECT_TRUE(g_app.m_noDrag);
    }
}

TEST_F(CTileMouseTest, ARightClickWithoutMovementStillOpensTheContextMenu)
{
    const int window = m_panel->GetCurrentTile()->m_windowWidth;
    Drag(m_view, Qt::RightButton, Centre(), {});
    EXPECT_EQ(m_generalMenus, 1);
    EXPECT_EQ(m_panel->GetCurrentTile()->m_windowWidth, window);
}

TEST_F(CTileMouseTest, TheRulerToolDrawsARulerAndReturnsToSelectUnlessAltIsHeld)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        int toolAfter;
    };
    const Case cases[] = { { Qt::NoModifier, 1 }, { Qt::AltModifier, 2 } };
    ZoomOne();
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    int row = 0;
    for (const Case& c : cases) {
        g_app.SelectAnnotationTool(2);
        const int count = list.GetCount();
        // Each ruler on its own row, clear of the one before.
        const QPoint from = Centre() - QPoint(40, 0) + QPoint(0, 30 * row++);
        Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), from + QPoint(80, 0) }, c.mods);
        ASSERT_EQ(list.GetCount(), count + 1);
        auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(count));
        ASSERT_NE(ruler, nullptr);
        const POINT a = m_view->ImageToView(ruler->m_anchor);
        const POINT b = m_view->ImageToView(ruler->m_endPoint);
        EXPECT_EQ(b.x - a.x, 80);
        EXPECT_EQ(g_app.m_toolMode, c.toolAfter);
        g_app.SelectAnnotationTool(g_app.m_toolMode); // off again
    }
}

TEST_F(CTileMouseTest, CtrlWithLeftMovesTheRulerAndReleasingCtrlOffTheImageAsks)
{
    ZoomOne();
    g_app.SelectAnnotationTool(2);
    const RECT image = m_view->GetImageRect();
    const QPoint from(image.left + 10, Centre().y());
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(30, 0) });
    ASSERT_EQ(g_app.m_toolMode, 1);
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(list.GetCount() - 1));
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(m_view->GetSelectedAnnotation(), ruler);
    const POINT start = ruler->m_anchor;

    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ruler->m_anchor.x, start.x - 1);
    EXPECT_EQ(ruler->m_anchor.y, start.y);
    for (int i = 0; i < 60; ++i)
        SendKey(m_view, QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    ASSERT_LT(ruler->m_endPoint.x, 0);
    m_dialogs.AnswerBox(IDCANCEL);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(
        m_dialogs.Boxes()[0].text, "This annotation is out of image.\nDo you want to delete it?");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Warning");
    EXPECT_EQ(ruler->m_anchor.x, start.x);
    EXPECT_EQ(list.GetAt(list.GetCount() - 1), ruler);
    EXPECT_EQ(g_app.m_toolMode, 1) << "the tool stays";
}

TEST_F(CTileMouseTest, TheAnnotationMenuShowsTheItemsOfTheSelectedKind)
{
    ZoomOne();
    struct Seen {
        std::vector<std::string> enabled;
        std::vector<std::string> disabled;
    } seen;
    SetAnnotationMenuTracker([&](QMenu& menu, const QPoint&) -> QAction* {
        seen = Seen {};
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                (a->isEnabled() ? seen.enabled : seen.disabled).push_back(a->text().toStdString());
        return nullptr;
    });
    using Items = std::vector<std::string>;

    // No annotation on the tile.
    m_view->ShowAnnotationMenu(POINT { 10, 10 });
    EXPECT_EQ(seen.enabled, (Items { "&Font size ...", "Cancel" }));
    EXPECT_EQ(seen.disabled,
        (Items { "Delete &selected", "Delete &all", "Change &color ...", "Show &index",
            "Show &value" }));

    // A ruler, selected by drawing it; the right click on it opens the menu.
    g_app.SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(80, 0) }, Qt::AltModifier);
    Drag(m_view, Qt::RightButton, from + QPoint(40, 0), {});
    EXPECT_EQ(seen.enabled,
        (Items { "Delete &selected", "Delete &all", "&Font size ...", "Change &color ...",
            "Show &index", "Show &value", "Show &tick marks", "Cancel" }));
    EXPECT_EQ(m_generalMenus, 0);

    // A text: no value item, its edit item instead.
    g_app.SelectAnnotationTool(g_app.m_toolMode);
    CImageTile* tile = m_panel->GetCurrentTile();
    const POINT at = m_view->ViewToImage(POINT { 30, 30 }, FALSE);
    auto* text = dynamic_cast<CTextAnnotation*>(m_panel->CreateAnnotation(
        m_panel->IndexOfTile(tile), kTextAnnotation, at.x, at.y, TRUE, FALSE, FALSE));
    ASSERT_NE(text, nullptr);
    text->m_text = "Lesion";
    g_app.SelectAnnotationTool(1);
    m_panel->SelectAnnotation(
        m_panel->IndexOfTile(tile), tile->GetAnnotationList().IndexOf(text), 1, TRUE, FALSE, FALSE);
    ASSERT_EQ(m_view->GetSelectedAnnotation(), text);
    m_view->ShowAnnotationMenu(POINT { 30, 30 });
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "Show &value"), 0);
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "&Edit text ..."), 1);
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "S&pine label size ..."), 0);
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
        g_app.SetCursorMode(1);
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
            EXPECT_EQ(g_app.m_cursorMode, 0);
        }
    }
}

TEST_F(CTileMouseTest, AClipFrameEdgeStopsTwentyPixelsFromTheOther)
{
    ZoomOne();
    const RECT image = m_view->GetImageRect();
    // Crop to a band in the middle of the image, then drag its left edge past the right one.
    g_app.SetCursorMode(5);
    const QPoint a(image.left + 40, image.top + 40);
    const QPoint b(image.left + 140, image.top + 120);
    Drag(m_view, Qt::LeftButton, a, { b });
    ASSERT_TRUE(m_panel->GetCurrentTile()->m_clipActive);
    ASSERT_EQ(g_app.m_cursorMode, 0);
    RECT clip = m_panel->GetCurrentTile()->GetDisplayedClipRect();
    ASSERT_EQ(clip.right - clip.left, 100);
    const QPoint edge(clip.left + 2, (clip.top + clip.bottom) / 2);
    Drag(m_view, Qt::LeftButton, edge, { edge + QPoint(60, 0), edge + QPoint(200, 0) });
    clip = m_panel->GetCurrentTile()->GetDisplayedClipRect();
    EXPECT_EQ(clip.right - clip.left, 20);
    EXPECT_EQ(clip.right, image.left + 140);
    EXPECT_FALSE(m_view->IsDraggingFrame());
}

TEST_F(CTileMouseTest, ThreeClicksOnThreeOverlappingAnnotationsSelectEachInTurn)
{
    ZoomOne();
    CImageTile* tile = m_panel->GetCurrentTile();
    const int index = m_panel->IndexOfTile(tile);
    const QPoint c = Centre();
    // Three rulers crossing at the centre.
    const POINT ends[3][2] = { { { c.x() - 40, c.y() }, { c.x() + 40, c.y() } },
        { { c.x(), c.y() - 40 }, { c.x(), c.y() + 40 } },
        { { c.x() - 30, c.y() - 30 }, { c.x() + 30, c.y() + 30 } } };
    for (const auto& e : ends) {
        const POINT p = m_view->ViewToImage(e[0], FALSE);
        auto* ruler = dynamic_cast<CRulerAnnotation*>(
            m_panel->CreateAnnotation(index, kRulerAnnotation, p.x, p.y, TRUE, FALSE, FALSE));
        ASSERT_NE(ruler, nullptr);
        ruler->m_endPoint = m_view->ViewToImage(e[1], FALSE);
        ruler->UpdateMeasurement();
    }
    g_app.SelectAnnotationTool(1);
    CAnnotationList& list = tile->GetAnnotationList();
    std::vector<int> picked;
    for (int i = 0; i < 3; ++i) {
        Click(m_view, c + QPoint(1, 1));
        CAnnotation* selected = m_view->GetSelectedAnnotation();
        ASSERT_NE(selected, nullptr);
        picked.push_back(list.IndexOf(selected));
    }
    EXPECT_EQ(picked, (std::vector<int> { 2, 1, 0 }));
}

namespace
{

// A mouse message at a point of the top-level window.
void SendWindowMouse(QWidget* top, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
    QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
    QApplication::sendEvent(top->windowHandle(), &event);
}

} // namespace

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
        for (CImagePanel* p : g_app.GetGridImagePanels())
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
        ASSERT_EQ(g_app.m_pHotPanel, dragged);
        ASSERT_EQ(g_app.m_hotKind, 1);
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
        EXPECT_EQ(g_app.m_pHotDragPanel, nullptr);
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
            EXPECT_EQ(g_app.m_pActivePanel, arrived);
            EXPECT_EQ(home->GetContent(), other);
            EXPECT_TRUE(draggedWindow.isNull());
        }
    }
}

TEST_F(CTileMouseTest, AtFactorTwoTheGlassShowsTheTilePictureEnlargedAboutItsCentre)
{
    CMagnifierWindow* glass = g_app.m_pMagnifier.get();
    ASSERT_NE(glass, nullptr);
    ZoomOne();
    m_view->repaint();
    const QImage tile = m_view->grab().toImage();
    g_app.LoadCursors();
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
    const QCursor* glassCursor = g_app.GetResourceCursor(301);
    ASSERT_NE(glassCursor, nullptr);
    EXPECT_EQ(glass->cursor().pixmap().toImage(), glassCursor->pixmap().toImage());
    EXPECT_NE(glass->cursor().pixmap().toImage(), g_app.GetResourceCursor(300)->pixmap().toImage());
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

TEST_F(CTileMouseTest, DuringTheCalibrationRulerToolKeypadKeysAndTheMiddleButtonStepTheTool)
{
    // The tool's window opens over the active tile's image.
    g_app.SetActivePanel(m_view->GetPanel(), FALSE);
    ASSERT_NE(g_app.GetActiveTile(), nullptr);
    g_app.SelectAnnotationTool(12);
    ASSERT_NE(CImageCalibrationDialog::GetOpen(), nullptr);
    ASSERT_EQ(g_app.m_calibrationStep, 0);
    // Without fitted calibration rulers the step that pans is passed over: 0 and 2 alternate.
    struct Case {
        int key; // 0: the middle button
        Qt::KeyboardModifiers mods;
        int step;
    };
    const Case cases[] = {
        { Qt::Key_Plus, Qt::KeypadModifier, 2 },
        { Qt::Key_Plus, Qt::KeypadModifier, 0 },
        { Qt::Key_Minus, Qt::KeypadModifier, 2 },
        { Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, 2 }, // Ctrl: not a step
        { 0, Qt::NoModifier, 0 },
        { 0, Qt::ShiftModifier, 2 },
    };
    g_app.m_middleButtonStep = TRUE;
    for (const Case& c : cases) {
        if (c.key) {
            SendKey(m_view, QEvent::KeyPress, c.key, c.mods);
            SendKey(m_view, QEvent::KeyRelease, c.key, c.mods);
        } else {
            const QPointF at(Centre());
            QMouseEvent press(QEvent::MouseButtonPress, at, m_view->mapToGlobal(at),
                Qt::MiddleButton, Qt::MiddleButton, c.mods);
            QApplication::sendEvent(m_view, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, m_view->mapToGlobal(at),
                Qt::MiddleButton, Qt::NoButton, c.mods);
            QApplication::sendEvent(m_view, &release);
        }
        EXPECT_EQ(g_app.m_calibrationStep, c.step) << c.key << " " << int(c.mods);
        EXPECT_EQ(g_app.m_toolMode, 12);
    }
}

// Calibration rulers show while their tool is chosen, also with the View switch for them off;
// without the tool only the switch shows them.
TEST_F(CTileMouseTest, CalibrationRulersShowWhileTheirToolIsChosenEvenWhenTheyAreHidden)
{
    ZoomOne();
    const BOOL shown = g_app.m_showCalibrations;
    g_app.SetShowCalibrationRulers(FALSE);
    Settle();
    const QPoint from = Centre() - QPoint(40, 0);
    const QPoint to = Centre() + QPoint(40, 0);
    m_view->repaint();
    const QImage bare = m_view->grab().toImage();
    // The share of the points along the drawn line where the view differs from the bare image.
    auto changedAlong = [&] {
        m_view->repaint();
        const QImage now = m_view->grab().toImage();
        int changed = 0;
        for (int x = from.x(); x <= to.x(); ++x) {
            bool any = false;
            for (int dy = -2; dy <= 2 && !any; ++dy)
                any = now.pixel(x, from.y() + dy) != bare.pixel(x, from.y() + dy);
            changed += any;
        }
        return double(changed) / (to.x() - from.x() + 1);
    };

    g_app.SelectAnnotationTool(12);
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    ASSERT_FALSE(list.HasAnnotations(TRUE));
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1117")->setText("64");
        return IDOK;
    });
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), to });
    ASSERT_TRUE(list.HasAnnotations(TRUE));

    struct Case {
        const char* name;
        bool tool;
        BOOL show;
        bool drawn;
    };
    const Case cases[] = {
        { "the tool, rulers hidden", true, FALSE, true },
        { "no tool, rulers hidden", false, FALSE, false },
        { "no tool, rulers shown", false, TRUE, true },
        { "the tool, rulers shown", true, TRUE, true },
    };
    for (const Case& c : cases) {
        if ((g_app.m_toolMode == 12) != c.tool)
            g_app.SelectAnnotationTool(12);
        g_app.SetShowCalibrationRulers(c.show);
        Settle();
        if (c.drawn)
            EXPECT_GT(changedAlong(), 0.8) << c.name;
        else
            EXPECT_LT(changedAlong(), 0.1) << c.name;
    }
    g_app.SetShowCalibrationRulers(shown);
}

TEST_F(CTileMouseTest, APressOnASplitLineAtATilesEdgeDragsTheLine)
{
    CImagePanel* left = nullptr;
    for (CImagePanel* p : g_app.GetGridImagePanels())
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

// The same series in a second cell: what the mouse, the keys and the annotation menu do to a
// ruler on one tile reaches the other tile of the image, which ends with the same records.
TEST_F(CTileMouseTest, AnnotationWorkOnOneTileReachesTheOtherCellsCopy)
{
    CImagePanel* second = ShowAgainInAnotherCell(m_panel);
    ASSERT_NE(second, nullptr);
    Settle();
    ZoomOne();
    m_view->repaint();
    CImageTile* a = m_panel->GetCurrentTile();
    CImageTile* b = a->GetImage()->FindTile(second);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    CAnnotationList& list = a->GetAnnotationList();
    CAnnotationList& copies = b->GetAnnotationList();
    auto records = [](CAnnotationList& l) { return l.FormatAll(FALSE); };

    // Drawn by a drag: the copy was made at the press and takes the drawn end at the release.
    g_app.SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), from + QPoint(80, 0) });
    ASSERT_EQ(list.GetCount(), 1);
    auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(0));
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(copies.GetCount(), 1);
    EXPECT_EQ(records(copies), records(list));
    auto* copy = dynamic_cast<CRulerAnnotation*>(copies.GetAt(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_endPoint.x - copy->m_anchor.x, 80);

    // Dragged as a whole with the select tool.
    ASSERT_EQ(g_app.m_toolMode, 1);
    const POINT anchor = ruler->m_anchor;
    Drag(m_view, Qt::LeftButton, from + QPoint(40, 0),
        { from + QPoint(40, 10), from + QPoint(40, 20) });
    EXPECT_EQ(ruler->m_anchor.y, anchor.y + 20);
    EXPECT_EQ(records(copies), records(list));

    // Ctrl with Down moves it; releasing Ctrl sends the new place.
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        SendKey(m_view, QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(ruler->m_anchor.y, anchor.y + 23);
    EXPECT_EQ(records(copies), records(list));

    // Tab steps from the whole ruler to its start point: Ctrl with Right then moves that end
    // alone.
    ASSERT_EQ(a->m_selectedHandle, kGrabWhole);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(a->m_selectedHandle, kGrabStart);
    const POINT end = ruler->m_endPoint;
    const POINT start = ruler->m_anchor;
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(ruler->m_anchor.x, start.x + 1);
    EXPECT_EQ(ruler->m_endPoint.x, end.x);
    EXPECT_EQ(records(copies), records(list));

    // The menu's commands, each on the ruler selected by a click.
    struct Step {
        const char* item;
        bool colour; // the colour dialog answers blue
    };
    const Step steps[] = {
        { "Change &color ...", true },
        { "Show &index", false },
        { "Show &value", false },
        { "Show &tick marks", false },
        { "Delete &selected", false },
    };
    const QPoint middle = QPoint(
        m_view->ImageToView(ruler->m_anchor).x + 40, m_view->ImageToView(ruler->m_anchor).y);
    for (const Step& s : steps) {
        Click(m_view, middle);
        ASSERT_EQ(m_view->GetSelectedAnnotation(), list.GetAt(0)) << s.item;
        const std::string before = records(copies);
        if (s.colour)
            m_dialogs.AnswerDialog([](QDialog& dialog) {
                static_cast<QColorDialog&>(dialog).setCurrentColor(QColor(0, 0, 255));
                return int(QDialog::Accepted);
            });
        bool offered = false;
        SetAnnotationMenuTracker([&](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions())
                if (action->text() == s.item && action->isEnabled()) {
                    offered = true;
                    return action;
                }
            return nullptr;
        });
        Drag(m_view, Qt::RightButton, middle, {});
        EXPECT_TRUE(offered) << s.item;
        EXPECT_NE(records(copies), before) << s.item;
        EXPECT_EQ(records(copies), records(list)) << s.item;
    }
    EXPECT_EQ(copies.GetCount(), 0);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CTileMouseTest, DeleteAllFromTheMenuAsksOnceAndOnlyYesDeletesEveryCopy)
{
    CImagePanel* second = ShowAgainInAnotherCell(m_panel);
    ASSERT_NE(second, nullptr);
    Settle();
    ZoomOne();
    CImageTile* a = m_panel->GetCurrentTile();
    CImageTile* b = a->GetImage()->FindTile(second);
    ASSERT_NE(b, nullptr);
    for (int row = 0; row < 2; ++row) {
        g_app.SelectAnnotationTool(2);
        const QPoint from = Centre() + QPoint(-40, 30 * row);
        Drag(m_view, Qt::LeftButton, from, { from + QPoint(60, 0) });
    }
    ASSERT_EQ(b->GetAnnotationList().GetCount(), 2);
    struct Case {
        int answer;
        int left;
    };
    for (const Case& c : { Case { IDNO, 2 }, Case { IDYES, 0 } }) {
        const std::size_t boxes = m_dialogs.Boxes().size();
        m_dialogs.AnswerBox(c.answer);
        m_view->OnDeleteAll();
        ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
        EXPECT_EQ(m_dialogs.Boxes().back().text, "Are you sure?");
        EXPECT_EQ(m_dialogs.Boxes().back().caption, "Delete all annotations");
        EXPECT_EQ(a->GetAnnotationList().GetCount(), c.left);
        EXPECT_EQ(b->GetAnnotationList().GetCount(), c.left);
    }
    // Nothing left: no question.
    const std::size_t boxes = m_dialogs.Boxes().size();
    m_view->OnDeleteAll();
    EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
}

namespace
{

// A left-button message straight to the view: the geometry study's many cells leave each
// view narrow, and no frame filter takes part in Magic X.
void SendToView(CTileView* view, QEvent::Type type, Qt::MouseButtons held, QPoint at)
{
    QMouseEvent event(type, at, view->mapToGlobal(at),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// The geometry study: series 1 axial at z = 0 ... 80 (5 mm), series 2 at 2.5 mm, one frame of
// reference, 64 x 64 pixels of 1 mm from (-32, -32).
class CMagicXMouseTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("geometry_study", kGeometryStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        std::vector<CImagePanel*> panels;
        for (CImagePanel* panel : g_app.GetGridImagePanels())
            if (panel->GetKind() == 3 && panel->GetCell() && panel->GetCurrentTileView())
                panels.push_back(panel);
        ASSERT_GE(panels.size(), 2u);
        m_source = panels[0];
        m_other = panels[1];
        m_source->SetImages(Series(1));
        m_other->SetImages(Series(2));
        ASSERT_EQ(m_source->GetTiles().size(), 17u);
        ASSERT_EQ(m_other->GetTiles().size(), 33u);
        m_source->SetCurrentIndex(Index(m_source, 40));
        m_other->SetCurrentIndex(0);
        Settle();
        g_app.SetCursorMode(0);
    }

    void TearDown() override
    {
        g_app.SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    static std::vector<CDcvImage*> Series(int number)
    {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : g_app.m_pDocTemplate->GetDocument()->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    if (image->GetSeriesNumber() == number)
                        images.push_back(image);
        return images;
    }

    // The tile of the panel whose slice lies at z.
    static int Index(CImagePanel* panel, double z)
    {
        for (int i = 0; i < int(panel->GetTiles().size()); ++i)
            if (std::fabs(panel->GetTiles()[size_t(i)]->GetImage()->GetPosition()[2] - z) < 1e-6)
                return i;
        return -1;
    }

    CImagePanel* m_source = nullptr;
    CImagePanel* m_other = nullptr;
};

} // namespace

// A press in Magic X mode marks the point in the other panel of the frame of reference, a
// drag moves the mark, the release takes every mark away and the mode ends.
TEST_F(CMagicXMouseTest, APressMarksThePointInTheOtherPanelAndTheReleaseClearsIt)
{
    CTileView* view = m_source->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    view->repaint();
    // An earlier mark in the source panel goes.
    m_source->GetTiles()[0]->SetMarker(5, 5, 0);
    g_app.SetCursorMode(4);
    // The pixels under the view points, whatever the view's scale rounds them to: both series
    // share the grid, so the other panel marks the same pixel.
    const POINT centre = view->ImageToView(POINT { 32, 32 });
    const POINT side = view->ImageToView(POINT { 12, 32 });
    const POINT centrePixel = view->ViewToImage(centre, FALSE);
    const POINT sidePixel = view->ViewToImage(side, FALSE);
    ASSERT_LT(sidePixel.x, centrePixel.x - 10);
    SendToView(view, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(centre.x, centre.y));
    Settle();
    const int at40 = Index(m_other, 40);
    ASSERT_GE(at40, 0);
    EXPECT_EQ(m_other->GetCurrentIndex(), at40);
    CImageTile* marked = m_other->GetTiles()[size_t(at40)];
    EXPECT_TRUE(marked->m_markerShown);
    EXPECT_EQ(marked->m_markerX, centrePixel.x);
    EXPECT_EQ(marked->m_markerY, centrePixel.y);
    EXPECT_FALSE(m_source->GetTiles()[0]->m_markerShown);

    SendToView(view, QEvent::MouseMove, Qt::LeftButton, QPoint(side.x, side.y));
    Settle();
    EXPECT_TRUE(marked->m_markerShown);
    EXPECT_EQ(marked->m_markerX, sidePixel.x);

    SendToView(view, QEvent::MouseButtonRelease, Qt::NoButton, QPoint(side.x, side.y));
    Settle();
    for (CImagePanel* panel : { m_source, m_other })
        for (CImageTile* tile : panel->GetTiles())
            EXPECT_FALSE(tile->m_markerShown);
    EXPECT_EQ(g_app.m_cursorMode, 0);
}

// The report of the study in focus takes the figure size its modality has now.
TEST_F(CTileMouseTest, ApplyingTheFigureSizeGivesTheReportInFocusItsModalitysSize)
{
    g_app.SetCursorMode(2);
    Click(m_view, Centre());
    CDcvImage* image = m_view->GetImage();
    ASSERT_NE(image, nullptr);
    CDcvStudy* study = image->GetStudy();
    CReport* report = study->GetReport();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->GetTotalFigureCount(), 1);
    ASSERT_EQ(g_app.GetStudyInFocus(), study);
    // The figure size of the study's modality changes in the settings.
    const int row = CModalitySettings::ValidRow(study->GetModalityIndex());
    const int before = report->GetFigureWidth();
    const int wanted = before == 96 ? 128 : 96;
    auto applyFigureSize = [row](int size) {
        CCustomizeSettings record;
        g_app.FillCustomizeRecord(record, CCustomizeSettings::kLayout);
        record.tables.figureSize[std::size_t(row)] = size;
        g_app.ApplySettings(record, CCustomizeSettings::kLayout, g_app.m_modalityTables.multiMon[0],
            g_app.m_modalityTables.multiMon[0]);
    };
    const int saved = g_app.m_modalityTables.figureSize[std::size_t(row)];
    applyFigureSize(wanted);
    ASSERT_EQ(g_app.GetThumbnailSize(study->GetModalityIndex()).cx, wanted);
    EXPECT_EQ(report->GetFigureWidth(), before) << "the report keeps its size until asked";
    g_app.ApplyStudyThumbnailSize();
    EXPECT_EQ(report->GetFigureWidth(), wanted);
    EXPECT_EQ(report->GetFigureHeight(), wanted);
    applyFigureSize(saved);
}

// A plug-in names a pixel of an image: every panel of the frame of reference goes to it and
// marks it, the image's own panel too; the clear takes every mark away.
TEST_F(CMagicXMouseTest, APluginsMagicXMarksThePixelOfItsImageAndItsClearTakesItAway)
{
    using SetMagicX = int (*)(const char*, int, int, int, int, int);
    using ClearMagicX = int (*)();
    auto set = reinterpret_cast<SetMagicX>(CPluginManager::GetHostExport("QBSetMagicX"));
    auto clear = reinterpret_cast<ClearMagicX>(CPluginManager::GetHostExport("QBClearMagicX"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(CPluginManager::GetHostExport("QBNoSuchService"), nullptr);
    CImageTile* sourceTile = m_source->GetCurrentTile();
    const std::string id = sourceTile->GetImage()->GetImageID();

    EXPECT_EQ(set("", 20, 30, 0, 0, 0), 0);
    EXPECT_EQ(set("no.such.image_1", 20, 30, 0, 0, 0), 1);
    Settle();
    for (CImagePanel* panel : { m_source, m_other })
        for (CImageTile* tile : panel->GetTiles())
            EXPECT_FALSE(tile->m_markerShown);

    EXPECT_EQ(set(id.c_str(), 20, 30, 7, 8, 9), 1);
    Settle();
    const int at40 = Index(m_other, 40);
    ASSERT_GE(at40, 0);
    EXPECT_EQ(m_other->GetCurrentIndex(), at40);
    CImageTile* marked = m_other->GetTiles()[size_t(at40)];
    EXPECT_TRUE(marked->m_markerShown);
    EXPECT_EQ(marked->m_markerX, 20);
    EXPECT_EQ(marked->m_markerY, 30);
    EXPECT_EQ(m_source->GetCurrentTile(), sourceTile);
    EXPECT_TRUE(sourceTile->m_markerShown);
    EXPECT_EQ(sourceTile->m_markerX, 20);
    EXPECT_EQ(sourceTile->m_markerY, 30);

    EXPECT_EQ(clear(), 1);
    Settle();
    for (CImagePanel* panel : { m_source, m_other })
        for (CImageTile* tile : panel->GetTiles())
            EXPECT_FALSE(tile->m_markerShown);
}

// A click in another cell leaves the ruler selected in the cell it left unselected; the
// activation of the panel that is active already keeps it, and a panel of another cell shown
// full screen goes back into its cell.
TEST_F(CTileMouseTest, ACellLeftForAnotherLeavesItsRulerUnselected)
{
    CImagePanel* other = nullptr;
    for (CImagePanel* p : g_app.GetGridImagePanels())
        if (p != m_panel && p->GetKind() == 3 && p->GetCell() && p->GetCurrentTileView())
            other = p;
    ASSERT_NE(other, nullptr) << "the sample study shows two series";
    ZoomOne();
    g_app.SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(80, 0) });
    CImageTile* tile = m_panel->GetCurrentTile();
    ASSERT_NE(dynamic_cast<CRulerAnnotation*>(tile->GetSelectedAnnotation()), nullptr);
    ASSERT_EQ(g_app.m_toolMode, 1) << "the select tool follows the ruler";

    g_app.SetActivePanel(m_panel);
    Settle();
    EXPECT_NE(tile->GetSelectedAnnotation(), nullptr) << "the panel stayed active";

    CTileView* otherView = other->GetCurrentTileView();
    Click(otherView, QPoint(otherView->width() / 2, otherView->height() / 2));
    EXPECT_EQ(g_app.m_pActivePanel, other);
    EXPECT_EQ(tile->GetSelectedAnnotation(), nullptr);
    EXPECT_EQ(tile->GetAnnotationList().GetCount(), 1) << "unselected, not deleted";

    // The frame hides behind a full-screen panel: the other cell is activated as a command
    // would.
    ASSERT_TRUE(other->ShowFullScreen());
    Settle();
    g_app.SetActivePanel(m_panel);
    Settle();
    EXPECT_FALSE(other->IsFullScreen());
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

    g_app.SetCursorMode(2);
    Click(m_view, Centre());
    EXPECT_EQ(report->GetTotalFigureCount(), 1);
    EXPECT_EQ(tile->m_figureMark, 1);
    EXPECT_EQ(tile->GetImage()->GetReportReferences(), 1);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(g_app.m_cursorMode, 0);

    struct Case {
        int answer;
        Qt::KeyboardModifiers mods;
        int figures;
        int modeAfter;
    };
    // No does nothing, so the mode stays; Yes with Alt removes and keeps the mode.
    const Case cases[] = { { IDNO, Qt::NoModifier, 1, 2 }, { IDYES, Qt::AltModifier, 0, 2 } };
    for (const Case& c : cases) {
        g_app.SetCursorMode(2);
        const std::size_t boxes = m_dialogs.Boxes().size();
        m_dialogs.AnswerBox(c.answer);
        Click(m_view, Centre(), c.mods);
        ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1) << c.answer;
        EXPECT_EQ(m_dialogs.Boxes().back().text,
            "This image is attached to the report.\nDo you want to remove it?");
        EXPECT_EQ(report->GetTotalFigureCount(), c.figures) << c.answer;
        EXPECT_EQ(g_app.m_cursorMode, c.modeAfter) << c.answer;
    }
    EXPECT_EQ(tile->m_figureMark, 0);
    EXPECT_EQ(tile->GetImage()->GetReportReferences(), 0);

    // The server answered the lock: this user has no right to change the report.
    study->m_lockRequestFlag = 2;
    report->SetLockState(nullptr, "norights", 0);
    g_app.SetCursorMode(2);
    const std::size_t boxes = m_dialogs.Boxes().size();
    Click(m_view, Centre());
    ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
    EXPECT_EQ(m_dialogs.Boxes().back().text,
        "You have no right to change the report\n(or this report may have been archived)");
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
    EXPECT_EQ(g_app.m_cursorMode, 2);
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
    CPluginManager& plugins = g_app.PluginManager();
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
