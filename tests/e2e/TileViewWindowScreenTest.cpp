// The tile view windows of the served sample study: a scroll hands the tiles from view to view
// and each tile knows the view that shows it, the views stand in their slots, name their place
// for another viewer and tell whether the user can see them.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppViews.h"
#include "frames/MonitorCard.h"
#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

namespace
{

class CTileViewWindowScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetKind() == kPanelImageView && panel->GetTiles().size() > 4) {
                m_panel = panel;
                break;
            }
        ASSERT_NE(m_panel, nullptr);
        m_panel->SetTileMode(2, 1, 0, TRUE, FALSE);
        Settle();
        ASSERT_EQ(m_panel->GetTileViews().size(), 2u);
    }

    CImagePanel* m_panel = nullptr;
};

} // namespace

// Scrolling by one moves the second view's tile into the first view: the tile then belongs to
// the first view, which repaints it when its rendering ends and forgets it when it goes.
TEST_F(CTileViewWindowScreenTest, AScrollHandsEachTileToTheViewThatShowsIt)
{
    for (int index : { 1, 2, 1, 0 }) {
        m_panel->SetCinePhase(index, FALSE, FALSE, FALSE);
        Settle();
        for (CTileView* view : m_panel->GetTileViews()) {
            ASSERT_NE(view->GetTile(), nullptr) << index;
            EXPECT_EQ(view->GetTile()->GetOwnerView(), view) << "scrolled to " << index;
            EXPECT_TRUE(view->GetTile()->m_invalidateHook != nullptr) << index;
        }
    }
    // The tile of the first view goes: the view no longer refers to it.
    m_panel->SetCinePhase(1, FALSE, FALSE, FALSE);
    Settle();
    CTileView* first = m_panel->GetTileViews()[0];
    CImageTile* shown = first->GetTile();
    ASSERT_EQ(shown->GetOwnerView(), first);
    EXPECT_EQ(shown->DetachView(FALSE), 1);
    EXPECT_EQ(first->GetTile(), nullptr);
    EXPECT_EQ(shown->DetachView(FALSE), 0);
    EXPECT_EQ(shown->AttachView(first, FALSE), 1);
    EXPECT_EQ(first->GetTile(), shown);
}

// The views stand in the slots of the panel's layout, and follow a new layout.
TEST_F(CTileViewWindowScreenTest, TheViewsStandInTheirSlots)
{
    for (int columns : { 2, 3 }) {
        m_panel->SetTileMode(columns, 2, 0, TRUE, FALSE);
        Settle();
        ASSERT_EQ(m_panel->GetTileViews().size(), size_t(columns * 2));
        for (CTileView* view : m_panel->GetTileViews()) {
            const RECT slot = m_panel->GetViewSlotRect(view);
            EXPECT_GT(slot.right - slot.left, 0);
            EXPECT_EQ(view->geometry(),
                QRect(slot.left, slot.top, slot.right - slot.left, slot.bottom - slot.top));
            view->UpdatePosition(); // in place already: stays
            EXPECT_EQ(view->geometry().left(), slot.left);
        }
    }
    CTileView other;
    EXPECT_EQ(m_panel->GetViewSlotRect(&other).right, 0);
}

// A view names its panel's place and its column and row; the name finds it again.
TEST_F(CTileViewWindowScreenTest, APlaceNameFindsItsViewAgain)
{
    for (CTileView* view : m_panel->GetTileViews()) {
        const std::string place = view->GetPlaceName();
        ASSERT_FALSE(place.empty());
        EXPECT_EQ(FindTileViewByPlace(place), view) << place;
    }
    EXPECT_EQ(FindTileViewByPlace(""), nullptr);
    EXPECT_EQ(FindTileViewByPlace("3 abc 0 0 "), nullptr);
    std::string beyond = m_panel->GetTileViews()[0]->GetPlaceName();
    beyond = beyond.substr(0, beyond.size() - 4) + "7 0 ";
    EXPECT_EQ(FindTileViewByPlace(beyond), nullptr) << beyond;
    CTileView loose;
    EXPECT_EQ(loose.GetPlaceName(), "");
}

// The grid's views are on screen; the monitor card's miniature views only while the card is
// shown. A grid panel sits in no other panel; the study card's thumbnails sit in the card.
TEST_F(CTileViewWindowScreenTest, OnScreenAndTheEnclosingPanelByWhereAViewLives)
{
    CTileView* view = m_panel->GetTileViews()[0];
    EXPECT_TRUE(view->IsOnScreen());
    EXPECT_EQ(view->GetEnclosingPanel(), nullptr);
    const RECT image = view->GetImageRect();
    const RECT screen = view->GetImageScreenRect();
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(screen.left, image.left + origin.x());
    EXPECT_EQ(screen.bottom, image.bottom + origin.y());

    CImagePanel* miniature = m_panel->GetPanelOfKind(kPanelMiniature);
    if (miniature && !miniature->GetTileViews().empty()) {
        CTileView* small = miniature->GetTileViews()[0];
        AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
        Settle();
        EXPECT_FALSE(small->IsOnScreen());
        AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
        Settle();
        EXPECT_TRUE(small->IsOnScreen());
        AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
    }
    AppActive().SelectImageAndSeries(m_panel->GetCurrentImage());
    Settle();
    CImagePanel* series = AppActive().GetSeriesPanel();
    ASSERT_NE(series, nullptr);
    ASSERT_FALSE(series->GetTileViews().empty());
    EXPECT_EQ(series->GetTileViews()[0]->GetEnclosingPanel(),
        static_cast<QWidget*>(AppCards().m_pStudyPanels[0]));
}
