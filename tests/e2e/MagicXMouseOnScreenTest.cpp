// The Magic X through the X server: a press marks the point in the other panel and the release
// clears it; a plug-in's Magic X marks the pixel of its image.
#include "support/ServedStudyScreen.h"

#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppViews.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "plugins/PluginManager.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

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
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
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
        AppModes().SetCursorMode(0);
    }

    void TearDown() override
    {
        AppModes().SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    static std::vector<CDcvImage*> Series(int number)
    {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : AppDocument().m_pDocTemplate->GetDocument()->GetStudies())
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
    AppModes().SetCursorMode(4);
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
    EXPECT_EQ(AppFrames().m_cursorMode, 0);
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
