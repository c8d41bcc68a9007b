// The layout manager's list of series on a served study of two series: while its card is hidden
// after the load it holds no series panels (each would hold a tile per image), and it has them,
// as the thumbnail strip has them, once it is shown or once anything asks for one of them.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppViews.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/MonitorCard.h"
#include "frames/StudyPanel.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// The refresh that the study-loaded notice asks of the views.
constexpr UINT kStudyLoadedRefresh = 781;

class CStudyCardScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        m_card = AppCards().m_pStudyPanels[0];
        m_strip = AppCards().m_pStudyPanels[1];
        ASSERT_NE(m_card, nullptr);
        ASSERT_NE(m_strip, nullptr);
        ASSERT_EQ(AppDocument().m_pStudyDoc->GetStudies().size(), 1u);
        m_groups = AppDocument().m_pStudyDoc->GetStudies()[0]->GetGroups();
        ASSERT_EQ(m_groups.size(), 2u);
    }

    // Hides the layout manager and refreshes the views as a finished load does.
    void HideCardAndRefresh()
    {
        AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
        Settle();
        ASSERT_FALSE(m_card->isVisible());
        AppViews().RefreshViews(kStudyLoadedRefresh);
    }

    // The tiles of an image that belong to panels of the layout manager's list.
    int CardTilesOf(CDcvImage* image) const
    {
        int count = 0;
        for (CImageTile* tile : image->GetTiles())
            for (CDcvGroup* group : m_groups)
                if (CGroupView* view = group->FindView(m_card);
                    view && tile->GetPanel() == view->panel)
                    ++count;
        return count;
    }

    // Every series has its panel in the card, with a tile per image in the series' order, as
    // the strip has.
    void ExpectCardListsEverySeries()
    {
        for (CDcvGroup* group : m_groups) {
            SCOPED_TRACE(group->GetSeriesUid());
            CGroupView* view = group->FindView(m_card);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(view->panel, nullptr);
            const std::vector<CDcvImage*> images = group->GetImages();
            ASSERT_EQ(view->panel->GetTiles().size(), images.size());
            for (std::size_t i = 0; i < images.size(); ++i)
                EXPECT_EQ(view->panel->GetTiles()[i]->GetImage(), images[i]) << i;
            CGroupView* strip = group->FindView(m_strip);
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(view->panel->GetTiles().size(), strip->panel->GetTiles().size());
            for (CDcvImage* image : images)
                EXPECT_EQ(CardTilesOf(image), 1);
        }
    }

    CStudyPanel* m_card = nullptr;
    CStudyPanel* m_strip = nullptr;
    std::vector<CDcvGroup*> m_groups;
};

} // namespace

TEST_F(CStudyCardScreenTest, AHiddenLayoutManagerMakesItsSeriesPanelsWhenItIsShown)
{
    ASSERT_NO_FATAL_FAILURE(HideCardAndRefresh());
    // Hidden: no series panel and no tile of any image, while the strip lists both series.
    EXPECT_TRUE(m_card->IsRefreshPending());
    for (CDcvGroup* group : m_groups) {
        EXPECT_EQ(group->FindView(m_card), nullptr);
        EXPECT_NE(group->FindView(m_strip), nullptr);
        for (CDcvImage* image : group->GetImages())
            EXPECT_EQ(CardTilesOf(image), 0);
    }

    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    ASSERT_TRUE(m_card->isVisible());
    EXPECT_FALSE(m_card->IsRefreshPending());
    ExpectCardListsEverySeries();
    // Laid out and shown where the layout put them, one cell per series.
    ASSERT_EQ(m_card->GetGeometry().cells.size(), m_groups.size());
    for (CDcvGroup* group : m_groups)
        EXPECT_TRUE(group->FindView(m_card)->panel->IsShown());

    // Shown, a refresh rebuilds at once.
    AppViews().RefreshViews(kStudyLoadedRefresh);
    EXPECT_FALSE(m_card->IsRefreshPending());
    ExpectCardListsEverySeries();
}

TEST_F(CStudyCardScreenTest, AHiddenLayoutManagersSeriesPanelIsThereWhenAsked)
{
    // The strip's place name of the first series, as the layout manager's.
    CGroupView* stripView = m_groups[0]->FindView(m_strip);
    ASSERT_NE(stripView, nullptr);
    std::string place = GetPanelPlaceName(stripView->panel);
    const std::string stripKind = "10 thumbpanel";
    ASSERT_EQ(place.rfind(stripKind, 0), 0u) << place;
    place = "12 monitorpanel" + place.substr(stripKind.size());

    struct Case {
        const char* name;
        std::function<CQBPanel*()> ask;
    };
    const Case cases[] = {
        { "the active image's series panel",
            [&] {
                AppActive().SetActiveImage(m_groups[0]->GetImage(1), FALSE);
                return static_cast<CQBPanel*>(AppActive().GetSeriesPanel());
            } },
        { "a place name", [&] { return FindPanelByPlaceName(place); } },
        { "the card's items",
            [&]() -> CQBPanel* {
                const std::vector<CStudyItem*>& items = m_card->GetItems();
                return items.empty() ? nullptr : items.front()->GetPanel();
            } },
        { "the item of a series",
            [&]() -> CQBPanel* {
                CStudyItem* item = m_card->FindSeriesItem(m_groups[0]);
                return item ? item->GetPanel() : nullptr;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(HideCardAndRefresh());
        ASSERT_TRUE(m_card->IsRefreshPending());
        CQBPanel* panel = c.ask();
        EXPECT_FALSE(m_card->IsRefreshPending());
        CGroupView* view = m_groups[0]->FindView(m_card);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(panel, view->panel);
        ExpectCardListsEverySeries();
    }
}

TEST_F(CStudyCardScreenTest, TheActiveSeriesPanelOfAHiddenCardGoesWithItsList)
{
    ASSERT_NO_FATAL_FAILURE(HideCardAndRefresh());
    // Through the strip, as a click on a thumbnail selects: the card's panel of the series
    // becomes the active panel.
    AppActive().SelectImageAndSeries(m_groups[1]->GetImage(0));
    CGroupView* view = m_groups[1]->FindView(m_card);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(AppActive().m_pActivePanel, view->panel);

    // The next refresh while hidden lets the list go: nothing keeps its panel active.
    AppViews().RefreshViews(kStudyLoadedRefresh);
    EXPECT_EQ(m_groups[1]->FindView(m_card), nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    // Selecting again makes the list anew and activates its panel.
    AppActive().SelectImageAndSeries(m_groups[1]->GetImage(1));
    view = m_groups[1]->FindView(m_card);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, view->panel);
    ExpectCardListsEverySeries();
}
