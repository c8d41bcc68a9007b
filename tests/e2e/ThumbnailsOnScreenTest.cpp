// The thumbnail pane on a three-series study from the stand-in server: it lists the study, a
// thumbnail dragged onto a cell shows its series there and stays in the list, thumbnails are
// named by place and found again, their size and columns step, and their frame follows the view
// and marches with the animated line.
#include "CardsOnScreenTestShared.h"

#include "app/AppCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

using namespace cards_on_screen_test;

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

// A point over a thumbnail of the master frame's strip is that thumbnail's panel to whatever
// aims at the screen (a copy drop, a cine link, the magnifier); beside the strip, the grid's.
TEST_F(CCardsOnScreenTest, APointOverAThumbnailOfTheStripFindsItsPanel)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    AppMainFrames().m_pMasterFrame->raise();
    Settle();
    for (CStudyItem* item : thumbs->GetItems()) {
        CImagePanelWnd* window = item->GetPanel()->GetWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        const QPoint at = window->mapToGlobal(window->rect().center());
        EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { at.x(), at.y() }), item->GetPanel());
    }
    const std::vector<CImagePanel*> grid = AppViews().GetGridImagePanels();
    ASSERT_FALSE(grid.empty());
    const QPoint inGrid = grid.front()->GetWindow()->mapToGlobal(
        grid.front()->GetWindow()->rect().center());
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { inGrid.x(), inGrid.y() }), grid.front());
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

namespace
{

// The first view of the grid made the active one: its current tile, and the tile that shows the
// same image in the thumbnail pane (null where there is none).
struct CMarkedThumbnail {
    CImageTile* shown = nullptr;
    CImageTile* thumb = nullptr;
};

CMarkedThumbnail MarkFirstView()
{
    CMarkedThumbnail marked;
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    const std::vector<CImagePanel*> grid = AppViews().GetGridImagePanels();
    if (!thumbs || grid.empty())
        return marked;
    AppActive().SetActivePanel(grid.front(), TRUE);
    Settle();
    marked.shown = grid.front()->GetCurrentTile();
    if (marked.shown && marked.shown->GetImage())
        for (CStudyItem* item : thumbs->GetItems())
            if (CImageTile* tile = marked.shown->GetImage()->FindTile(item->GetPanel()))
                marked.thumb = tile;
    return marked;
}

} // namespace

// The thumbnail of the marked image frames what the image view shows: a zoom of the view moves
// the frame at the next tick of the marker timer.
TEST_F(CCardsOnScreenTest, TheThumbnailFrameFollowsTheView)
{
    OpenStudy();
    const CMarkedThumbnail marked = MarkFirstView();
    CImageTile* shown = marked.shown;
    CImageTile* thumb = marked.thumb;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(AppActive().m_pMarkedTile, shown);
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

// With the animated line on, the thumbnail's frame takes the next of its four patterns at each
// tick of the marker timer and its dots move on screen; with it off the frame stands still.
TEST_F(CCardsOnScreenTest, TheThumbnailFrameMarchesOnlyWithTheAnimatedLine)
{
    OpenStudy();
    const CMarkedThumbnail marked = MarkFirstView();
    CImageTile* shown = marked.shown;
    CImageTile* thumb = marked.thumb;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(thumb, nullptr);
    // The view shows the middle half, so the frame stands inside the thumbnail.
    int changed = 0;
    shown->SetZoom(1, shown->m_zoomX * 2, shown->m_zoomY * 2, &changed, TRUE, TRUE);
    shown->CenterImage(&changed, TRUE);
    // The option's command ("Use animated line around shown image part") switches the line.
    const BOOL antMarker = AppSettings().m_antMarker;
    auto animatedLine = [](BOOL on) {
        if ((AppSettings().m_antMarker != FALSE) != (on != FALSE))
            AppCommands().OnAppCommand(32972);
        return (AppSettings().m_antMarker != FALSE) == (on != FALSE);
    };
    ASSERT_TRUE(animatedLine(TRUE));
    AppLife().StartMarkerAnimation();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const RECT r = thumb->m_navigationFrame;
            return r.right - r.left > 4 && r.left > 0;
        },
        5));
    QWidget* window = nullptr;
    for (CTileView* tileView : thumb->GetPanel()->GetTileViews())
        if (tileView->GetTile() == thumb)
            window = tileView;
    ASSERT_NE(window, nullptr);
    const RECT frame = thumb->m_navigationFrame;
    // The frame's top edge as it is on screen.
    auto edge = [&] {
        const QImage shot = window->grab().toImage();
        std::vector<QRgb> pixels;
        for (int x = frame.left; x < frame.right && x < shot.width(); ++x)
            pixels.push_back(shot.pixel(x, frame.top));
        return pixels;
    };
    std::set<int> patterns;
    std::set<std::vector<QRgb>> edges;
    EXPECT_TRUE(PumpUntil(
        [&] {
            patterns.insert(thumb->GetNavigationPattern());
            edges.insert(edge());
            return patterns.size() == 4 && edges.size() >= 2;
        },
        5))
        << patterns.size() << " patterns, " << edges.size() << " edges";

    ASSERT_TRUE(animatedLine(FALSE));
    ASSERT_TRUE(PumpUntil([&] { return thumb->GetNavigationPattern() == 0; }, 5));
    Settle();
    const std::vector<QRgb> still = edge();
    for (int i = 0; i < 5; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 5);
        EXPECT_EQ(thumb->GetNavigationPattern(), 0);
        EXPECT_TRUE(edge() == still) << "the frame moved with the animated line off";
    }
    AppLife().StopMarkerAnimation();
    animatedLine(antMarker);
}
