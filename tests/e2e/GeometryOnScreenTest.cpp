// A study whose series lie in known places in patient space, served by the stand-in server:
// splitting its series gives one group per stack, and an image view of its sagittal localizer
// shows where the active axial slice cuts it.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "platform/QtColor.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{

class CGeometryOnScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("geometry_study", kGeometryStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
    }

    void BeforeOpening() override
    {
        // The thumbnail strip turned off: the localizer's ends are measured in a client view as
        // wide as the monitor.
        AppLayouts().SetThumbColumns(0);
        AppLayouts().ApplyThumbStrip();
    }

    static CDicomDoc* Document()
    {
        return AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    }

    // The images of a series in their order, over all groups that hold it.
    static std::vector<CDcvImage*> SeriesImages(int number)
    {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : Document()->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    if (image->GetSeriesNumber() == number)
                        images.push_back(image);
        return images;
    }

    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CGeometryOnScreenTest, SplittingTheSeriesGivesOneGroupPerStack)
{
    ASSERT_NE(Document(), nullptr);
    AppActive().SplitAllSeries();
    Settle();
    // The groups of the study, each as its sorted "series:instance" texts; the order of the
    // images within a group is the study's own.
    std::set<std::multiset<std::string>> groups;
    const std::string layout = StudyLayout(*Document(), false);
    for (size_t open = layout.find('['); open != std::string::npos;
         open = layout.find('[', open + 1)) {
        std::istringstream words(layout.substr(open + 1, layout.find(']', open) - open - 1));
        std::multiset<std::string> group;
        for (std::string word; words >> word;)
            group.insert(word);
        groups.insert(group);
    }
    auto series = [](int number, std::vector<int> instances) {
        std::multiset<std::string> group;
        for (int instance : instances)
            group.insert(std::to_string(number) + ":" + std::to_string(instance));
        return group;
    };
    // Whole stacks stay whole; the others are cut where their geometry says.
    const std::multiset<std::string> expected[] = {
        series(3, { 1 }), series(4, { 1, 3, 5 }),
        series(4, { 2, 4, 6 }), // two echoes stored alternately
        series(5, { 1 }), series(5, { 2, 3, 4 }), // the scout apart from the axial slices
        series(6, { 1, 2, 3 }), series(6, { 4, 5 }), // 0, 5, 10, then back 5, 0
        series(7, { 1, 2, 3, 4, 5 }), // 0, 5, 5, 10, 15: one repeated position
        // Each multi-frame object whole: every frame has the object's geometry.
        series(8, { 1, 1, 1 }),
        series(8, { 2, 2, 2 }),
    };
    for (const std::multiset<std::string>& group : expected)
        EXPECT_TRUE(groups.count(group)) << *group.begin() << " ... in " << layout;
    // The stacks of 17 and 33 slices and the 9 of another space each stay one group.
    for (const auto& stack : { std::pair { 1, 17u }, { 2, 33u }, { 9, 9u } })
        EXPECT_TRUE(std::any_of(groups.begin(), groups.end(),
            [&](const auto& group) {
                return group.size() == stack.second
                    && group.begin()->rfind(std::to_string(stack.first) + ":", 0) == 0;
            }))
            << stack.first << " in " << layout;
    // The two multi-frame objects never share a group.
    for (const std::multiset<std::string>& group : groups)
        EXPECT_FALSE(group.count("8:1") && group.count("8:2")) << layout;
}

TEST_F(CGeometryOnScreenTest, TheLocalizerShowsTheActiveAxialSlice)
{
    std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_GE(panels.size(), 2u);
    const std::vector<CDcvImage*> axial = SeriesImages(1);
    const std::vector<CDcvImage*> sagittal = SeriesImages(3);
    ASSERT_EQ(axial.size(), 17u);
    ASSERT_EQ(sagittal.size(), 1u);
    panels[0]->SetImages(axial);
    panels[1]->SetImages(sagittal);
    panels[0]->SetCurrentIndex(8); // z = 40
    AppActive().SetActivePanel(panels[0], FALSE);
    const BOOL shown = AppViewer().m_showLocalizers;
    if (!shown)
        AppModality().ToggleShowLocalizers();
    // Line colours of their own, so that no background pixel passes for the line.
    const DWORD keptLine = AppSettings().m_colors[CAppSettings::kHashLineCol];
    const DWORD keptShadow = AppSettings().m_colors[CAppSettings::kHashShadCol];
    AppSettings().SetHashMarkColours(0x00FF00, 0x0000C0);
    Settle();
    ASSERT_EQ(AppActive().GetActiveImage(), axial[8]);

    // By hand: the localizer's plane is x = 0 with its first pixel at z = 100 and 1 mm pixels
    // going down, so z = 40 is row 60, from column 0 to the far edge at column 64.
    CImageTile* tile = panels[1]->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    auto* view = static_cast<CTileView*>(tile->GetOwnerView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sagittal[0]->HasFullImage() != FALSE; }, 30));
    panels[1]->RefreshTileSizes();
    view->repaint();
    Settle();
    POINT ends[2];
    ASSERT_EQ(tile->GetLocalizerLine(axial[8], ends), 1);
    const POINT left = tile->ImageToView(POINT { 0, 60 });
    const POINT right = tile->ImageToView(POINT { 64, 60 });
    ASSERT_GT(right.x - left.x, 10); // the localizer is shown at a size
    EXPECT_LE(std::abs(ends[0].x - left.x), 1);
    EXPECT_LE(std::abs(ends[0].y - left.y), 1);
    EXPECT_LE(std::abs(ends[1].x - right.x), 1);
    EXPECT_LE(std::abs(ends[1].y - right.y), 1);

    // The view draws it in the first line colour.
    QRgb lineColour = ToQColor(AppSettings().m_colors[CAppSettings::kHashLineCol]).rgb();
    auto lineShown = [&] {
        const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int x = (left.x + right.x) / 2;
        for (int y = left.y - 1; y <= left.y + 1; ++y)
            if (y >= 0 && y < picture.height() && x < picture.width()
                && picture.pixel(x, y) == lineColour)
                return true;
        return false;
    };
    EXPECT_TRUE(lineShown());

    // Another line colour repaints the localizer's view by itself.
    int painted = view->m_paintedRects;
    AppSettings().SetHashMarkColours(0x00FFFF, 0x0000C0);
    Settle();
    EXPECT_GT(view->m_paintedRects, painted);
    lineColour = ToQColor(0x00FFFF).rgb();
    EXPECT_TRUE(lineShown());

    // A slice of another frame of reference made active takes the line away: the localizer's
    // view paints again by itself.
    painted = view->m_paintedRects;
    const std::vector<CDcvImage*> elsewhere = SeriesImages(9);
    ASSERT_FALSE(elsewhere.empty());
    panels[0]->SetImages(elsewhere);
    AppActive().SetActivePanel(panels[0], FALSE);
    Settle();
    ASSERT_EQ(AppActive().GetActiveImage(), panels[0]->GetCurrentImage());
    ASSERT_TRUE(std::find(elsewhere.begin(), elsewhere.end(), AppActive().GetActiveImage())
        != elsewhere.end());
    ASSERT_NE(
        AppActive().GetActiveImage()->GetFrameOfReference(), sagittal[0]->GetFrameOfReference());
    EXPECT_GT(view->m_paintedRects, painted);
    EXPECT_FALSE(lineShown());

    AppSettings().SetHashMarkColours(keptLine, keptShadow);
    if (!shown)
        AppModality().ToggleShowLocalizers();
}
