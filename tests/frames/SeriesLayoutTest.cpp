// Where the series of the open studies go: the grid kind by series per frame, the cells they
// take in order, and a series that finds no free cell.
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/LayoutLearner.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DcvTestRecords.h"
#include "data/DicomDoc.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LayoutRules.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace dcvtest;

class CQBAppSeriesLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureLocks();
        m_savedDocument = AppDocument().m_pStudyDoc;
        AppDocument().m_pStudyDoc = &m_document;
        NewStudy();
    }

    void NewStudy()
    {
        if (m_study)
            m_document.RemoveStudy(m_study.get());
        m_study = std::make_unique<CDcvStudy>();
        m_study->Attach(nullptr, "k");
    }

    void TearDown() override
    {
        CloseFrames();
        m_document.RemoveStudy(m_study.get());
        AppDocument().m_pStudyDoc = m_savedDocument;
    }

    void OpenFrames(const std::vector<RECT>& screens)
    {
        AppMainFrames().m_testScreens.clear();
        for (const RECT& r : screens)
            AppMainFrames().m_testScreens.emplace_back(r, r);
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        QApplication::processEvents();
    }

    void CloseFrames()
    {
        AppViews().ClearAllViews();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }

    // Series 1..count of two slices each, filed into the open study.
    void FileSeries(int count)
    {
        for (int s = 1; s <= count; ++s)
            for (int i = 1; i <= 2; ++i)
                File(*m_study, Slice("1.2.840.99." + std::to_string(s), std::to_string(s), i));
        m_document.AddStudy(m_study.get());
    }

    CGridPage* MasterPage() const { return AppMainFrames().m_pMasterFrame->GetClient()->GetPage(); }

    // One series of two slices filed, a one-cell grid, and the load begun with the first
    // slice arriving: the panel it opened in, or null.
    CImagePanel* StartSeriesArriving()
    {
        OpenFrames({ RECT { 0, 0, 800, 600 } });
        FileSeries(1);
        AppViews().ApplyGridLayout(1, 15);
        AppMainFrames().m_pMasterFrame->BeginLoadProgress();
        AppViews().ShowArrivingImage(m_study->GetGroups().front()->GetImage(0));
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        return panels.size() == 1 ? panels.front() : nullptr;
    }

    CDicomDoc m_document;
    CDicomDoc* m_savedDocument = nullptr;
    std::unique_ptr<CDcvStudy> m_study;
    CScriptedDialogs m_dialogs;
};

TEST_F(CQBAppSeriesLayoutTest, GridKindFollowsTheSeriesPerFrame)
{
    struct Case {
        int frames;
        int series;
        int kind;
    };
    const Case cases[] = {
        { 1, 0, 1 },
        { 1, 1, 1 },
        { 1, 2, 2 },
        { 1, 3, 5 },
        { 1, 4, 5 },
        { 1, 5, 6 },
        { 1, 6, 6 },
        { 1, 7, 7 },
        { 1, 9, 7 },
        { 1, 10, 8 },
        { 1, 12, 8 },
        { 1, 13, 9 },
        { 2, 3, 2 }, // two series on each frame
        { 2, 5, 5 },
        { 2, 13, 7 },
    };
    for (int frames = 1; frames <= 2; ++frames) {
        std::vector<RECT> screens { RECT { 0, 0, 800, 600 } };
        if (frames == 2)
            screens.push_back(RECT { 800, 0, 1600, 600 });
        OpenFrames(screens);
        for (const Case& c : cases)
            if (c.frames == frames) {
                EXPECT_EQ(AppViews().ChooseSeriesGridMode(c.series), c.kind)
                    << c.series << " series on " << frames << " frames";
            }
        CloseFrames();
    }
}

TEST_F(CQBAppSeriesLayoutTest, TheModalitysTemplateOrTheSeriesCountNamesTheLayout)
{
    CLayoutRuleList::Instance().Clear();
    CLayoutLearner::Instance().Clear();
    const std::string rowZero = AppModality().m_modalityTables.templateName[0];
    const int slot = AppLayouts().GetModalitySlot();
    const std::string rowOfSlot = AppModality().m_modalityTables.templateName[size_t(slot)];
    const auto observed = [] {
        std::vector<std::string> names;
        for (const auto& seen : CLayoutLearner::Instance().GetObservations())
            names.push_back(seen.name + " / " + seen.source);
        return names;
    };
    struct Case {
        const char* entry; // the modality's "TemplateName"
        BOOL result;
        const char* applied;
        std::vector<std::string> noted;
    };
    const Case cases[] = {
        // No template: five series on one landscape frame.
        { "", TRUE, "~  6 series landscape", { "~  6 series landscape / automatic from rule" } },
        { "+4 up tile", FALSE, "4 up tile", {} },
        { "=4 up tile", TRUE, "4 up tile", { "4 up tile / automatic from rule" } },
        // A template naming no saved layout leaves the choice to the series count.
        { "=no such layout", TRUE, "~  6 series landscape",
            { "~  6 series landscape / automatic from rule" } },
    };
    OpenFrames({ RECT { 0, 0, 800, 600 } });
    FileSeries(5);
    AppLayouts().LoadSavedLayoutNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        CLayoutLearner::Instance().Clear();
        AppLayouts().ResetSavedLayout();
        AppModality().m_modalityTables.templateName[0] = c.entry;
        AppModality().m_modalityTables.templateName[size_t(slot)] = slot ? "*" : c.entry;
        EXPECT_EQ(AppViews().ApplyLayoutFromRules(), c.result);
        std::string name;
        EXPECT_TRUE(AppLayouts().GetCurrentLayoutName(name));
        EXPECT_EQ(name, c.applied);
        EXPECT_EQ(observed(), c.noted);
    }
    AppModality().m_modalityTables.templateName[0] = rowZero;
    AppModality().m_modalityTables.templateName[size_t(slot)] = rowOfSlot;
    CloseFrames();

    // Two frames share the five series: three each at most.
    NewStudy();
    OpenFrames({ RECT { 0, 0, 800, 600 }, RECT { 800, 0, 1600, 600 } });
    FileSeries(5);
    EXPECT_EQ(AppLayouts().ChooseSeriesLayoutName(), "~  4 series");
    CloseFrames();
    NewStudy();
    OpenFrames({ RECT { 0, 0, 600, 800 } });
    FileSeries(5);
    EXPECT_EQ(AppLayouts().ChooseSeriesLayoutName(), "~  6 series portrait");
    CloseFrames();
    CLayoutLearner::Instance().Clear();
    AppLayouts().ResetSavedLayout();
    // The other tests lay the series out without saved layouts.
    AppLayouts().m_layoutNames.clear();
}

TEST_F(CQBAppSeriesLayoutTest, SeriesTakeTheCellsInOrder)
{
    struct Case {
        const char* name;
        RECT screen;
        int series;
        size_t cells;
        bool sideBySide; // the first two series in one row, else the first above the second
    };
    const Case cases[] = {
        { "two on a landscape monitor", { 0, 0, 800, 600 }, 2, 2, true },
        { "two on a portrait monitor", { 0, 0, 600, 800 }, 2, 2, false },
        { "three in a 2 x 2 grid", { 0, 0, 800, 600 }, 3, 4, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFrames({ c.screen });
        FileSeries(c.series);
        EXPECT_TRUE(AppViews().ApplyLayoutFromRules());
        ASSERT_EQ(MasterPage()->GetCells().size(), c.cells);
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_EQ(panels.size(), static_cast<size_t>(c.series));
        for (int s = 0; s < c.series; ++s) {
            ASSERT_NE(panels[s]->GetCurrentSeries(), nullptr);
            EXPECT_EQ(panels[s]->GetCurrentSeries()->GetSeriesNumber(), s + 1);
            EXPECT_EQ(panels[s]->GetTiles().size(), 2u);
            // The panels are found again by their place in the displayed page set.
            EXPECT_NE(panels[s]->GetPlaceName(), MakeUndefinedPlaceName());
            EXPECT_EQ(FindPanelByPlaceName(panels[s]->GetPlaceName()), panels[s]);
        }
        const RECT a = panels[0]->GetRect();
        const RECT b = panels[1]->GetRect();
        if (c.sideBySide) {
            EXPECT_TRUE(a.top == b.top && a.right < b.left);
        } else
            EXPECT_TRUE(a.left == b.left && a.bottom < b.top);
        CloseFrames();
        EXPECT_EQ(AppViewer().m_pDisplayPageSet, nullptr);
        NewStudy();
    }
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CQBAppSeriesLayoutTest, ASeriesWithoutAFreeCellIsToldOnlyWhenAsked)
{
    OpenFrames({ RECT { 0, 0, 800, 600 } });
    FileSeries(2);
    AppViews().ApplyGridLayout(1, 15);
    const std::vector<CDcvGroup*> groups = m_study->GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_NE(AppViews().OpenSeriesInFreeCell(groups[0], -1, TRUE), nullptr);
    EXPECT_EQ(AppViews().OpenSeriesInFreeCell(groups[1], -1, FALSE), nullptr);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(AppViews().OpenSeriesInFreeCell(groups[1], -1, TRUE), nullptr);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "No appropriate window in layout");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "View image");
}

TEST_F(CQBAppSeriesLayoutTest, ArrivingImagesShowTheirSeriesWhileTheStudyLoads)
{
    OpenFrames({ RECT { 0, 0, 800, 600 } });
    FileSeries(2);
    AppViews().ApplyGridLayout(1, 15);
    const std::vector<CDcvGroup*> groups = m_study->GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    const std::vector<CDcvImage*> first = groups[0]->GetImages();
    ASSERT_EQ(first.size(), 2u);

    // Outside a load nothing is placed.
    AppViews().ShowArrivingImage(first[1]);
    EXPECT_TRUE(AppViews().GetGridImagePanels().empty());

    AppMainFrames().m_pMasterFrame->BeginLoadProgress();
    AppViews().ShowArrivingImage(first[1]);
    std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 1u);
    // The panel shows what its series holds so far; an image shown already stays once.
    EXPECT_EQ(panels[0]->GetTiles().size(), 2u);
    AppViews().ShowArrivingImage(first[0]);
    EXPECT_EQ(panels[0]->GetTiles().size(), 2u);
    // A slice filed later joins the panel in the series' order.
    CDcvImage* later = File(*m_study, Slice("1.2.840.99.1", "1", 3));
    ASSERT_NE(later, nullptr);
    AppViews().ShowArrivingImage(later);
    panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 1u);
    const std::vector<CDcvImage*> series = groups[0]->GetImages();
    ASSERT_EQ(panels[0]->GetTiles().size(), series.size());
    for (size_t i = 0; i < series.size(); ++i)
        EXPECT_EQ(panels[0]->GetTiles()[i]->GetImage(), series[i]);
    // The one cell is taken: the second series waits for the study-loaded layout.
    AppViews().ShowArrivingImage(groups[1]->GetImages().front());
    EXPECT_EQ(AppViews().GetGridImagePanels().size(), 1u);
    AppMainFrames().m_pMasterFrame->CancelLoadProgress();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

// Images come in nearly in order, some ahead of others filed before them: each joins the
// panel in the series' order, whether it follows the panel's last image or goes between.
TEST_F(CQBAppSeriesLayoutTest, ArrivingImagesKeepTheSeriesOrderInThePanel)
{
    CImagePanel* panel = StartSeriesArriving();
    ASSERT_NE(panel, nullptr);
    CDcvGroup* group = m_study->GetGroups().front();
    auto shown = [panel] {
        std::string text;
        for (CImageTile* tile : panel->GetTiles())
            text += std::to_string(tile->GetImage()->GetInstanceNumber()) + " ";
        return text;
    };
    ASSERT_EQ(shown(), "1 2 ");
    // Filed in this order, then shown as given.
    const struct {
        std::vector<int> filed;
        std::vector<int> arriving;
        const char* expected;
    } rounds[] = {
        { { 4 }, { 4 }, "1 2 4 " }, // follows the last
        { { 3 }, { 3 }, "1 2 3 4 " }, // goes between
        { { 6, 5 }, { 5 }, "1 2 3 4 5 " }, // follows, with (6) filed behind it
        { {}, { 6 }, "1 2 3 4 5 6 " }, // then the one behind
        { { 0 }, { 0 }, "0 1 2 3 4 5 6 " }, // goes first
    };
    for (const auto& round : rounds) {
        std::vector<CDcvImage*> filed;
        for (int number : round.filed)
            filed.push_back(File(*m_study, Slice("1.2.840.99.1", "1", number)));
        for (int number : round.arriving) {
            CDcvImage* image = nullptr;
            for (CDcvImage* each : group->GetImages())
                if (each->GetInstanceNumber() == number)
                    image = each;
            ASSERT_NE(image, nullptr) << number;
            AppViews().ShowArrivingImage(image);
        }
        EXPECT_EQ(shown(), round.expected);
    }
    AppMainFrames().m_pMasterFrame->CancelLoadProgress();
}

// While a series arrives, images out of view leave the shown view alone, whether they follow
// the panel's last image or go between; new pixels of the image shown draw it again.
TEST_F(CQBAppSeriesLayoutTest, OnlyTheImageInViewRepaintsThePanel)
{
    CImagePanel* panel = StartSeriesArriving();
    ASSERT_NE(panel, nullptr);
    CTileView* view = panel->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    CDcvImage* shown = panel->GetCurrentImage();
    auto paints = [view] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return view->m_paintedRects;
    };
    const int before = paints();
    for (int number : { 4, 3 }) {
        CDcvImage* image = File(*m_study, Slice("1.2.840.99.1", "1", number));
        ASSERT_NE(image, nullptr) << number;
        AppViews().ShowArrivingImage(image);
        AppViews().RepaintImageViews(image);
        EXPECT_EQ(paints(), before) << number;
    }
    EXPECT_EQ(panel->GetTiles().size(), 4u);
    EXPECT_EQ(panel->GetCurrentImage(), shown);
    AppViews().RepaintImageViews(shown);
    EXPECT_GT(paints(), before);
    AppMainFrames().m_pMasterFrame->CancelLoadProgress();
}

} // namespace
