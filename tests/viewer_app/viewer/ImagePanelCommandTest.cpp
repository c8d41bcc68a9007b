/*
 * Checks the commands that change what an image panel shows, called as methods or read from text
 * by ExecuteCommand, and how linked cells pass them on. Further tests cover how the factory turns
 * state texts into panels, how a panel's kind follows its owner, and how a monitor's calibration
 * decides between true size and the default zoom. Counters in the App objects are shared by the
 * whole program, so the tests compare them with earlier values.
 */
#include "../../viewer/PanelTestStudy.h"

#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppMonitors.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "platform/DialogService.h"
#include "support/LentRecords.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <memory>

using paneltest::CPanelTestStudy;

namespace
{

struct DeletePanel {
    void operator()(CImagePanel* panel) const { delete panel; }
};
using PanelPtr = std::unique_ptr<CImagePanel, DeletePanel>;

PanelPtr WithImages(
    QWidget* host, const std::vector<CDcvImage*>& images, CPanelContainer* owner = nullptr)
{
    return PanelPtr(CImagePanel::CreateWithViewStates(owner, host, images, 0, 0));
}

} // namespace

TEST(CImagePanelCommands, ParsedCommandsChangeEveryTile)
{
    CPanelTestStudy open("study", { 3 });
    QWidget host;
    host.resize(300, 300);
    // The expected value is combined in the order of the commands, flip first and then turn; the
    // other order would give a different orientation.
    const int flippedTurned = CombineTileOrientation(
        CombineTileOrientation(0, TileOrientationOp::FlipX), TileOrientationOp::RotateRight);
    struct Case {
        const char* text;
        std::function<void(CImagePanel&)> check;
    };
    const Case cases[] = {
        { "UseLightWindowLevel 400 40 1",
            [](CImagePanel& p) {
                for (CImageTile* t : p.GetTiles()) {
                    EXPECT_EQ(t->m_windowWidth, 400);
                    EXPECT_EQ(t->m_windowCentre, 40);
                }
            } },
        // A missing value ends the text: nothing of it applies.
        { "UseLightLevel 7 1 UseLightWindow 300",
            [](CImagePanel& p) {
                // UseLightLevel is complete with 7 and its flag, so it applies; UseLightWindow has
                // its 300 but no flag after it and is dropped.
                EXPECT_EQ(p.GetTiles()[0]->m_windowCentre, 7);
                EXPECT_NE(p.GetTiles()[0]->m_windowWidth, 300);
            } },
        { "FlipX 1 RotateRight 1",
            [&](CImagePanel& p) {
                for (CImageTile* t : p.GetTiles())
                    EXPECT_EQ(t->m_orientation, flippedTurned);
            } },
        { "bogus 12 UseLightLevel 9 1",
            [](CImagePanel& p) { EXPECT_EQ(p.GetTiles()[2]->m_windowCentre, 9); } },
        // A preset name runs to the end of its line, blanks included.
        { "SetLightSettingName Lung wide\nUseLightLevel 11 1",
            [](CImagePanel& p) {
                EXPECT_EQ(p.GetTiles()[1]->GetLightSettingName(), "Lung wide");
                EXPECT_EQ(p.GetTiles()[1]->m_windowCentre, 11);
            } },
        { "SetRoi 0 1 1 3", [](CImagePanel& p) { EXPECT_FALSE(p.GetTiles()[0]->m_roiSet); } },
        { "SetRoi 7 1 1 3 3", [](CImagePanel& p) { EXPECT_FALSE(p.GetTiles()[0]->m_roiSet); } },
        { "SetRoi 0 1 1 3 3",
            [](CImagePanel& p) {
                // SetRoi takes a tile index and four numbers. The two texts above fail on this:
                // one has three numbers after the index, the other names tile 7 where there are
                // three tiles.
                EXPECT_TRUE(p.GetTiles()[0]->m_roiSet);
                EXPECT_FALSE(p.GetTiles()[1]->m_roiSet);
            } },
        { "CinePhase 2 0 0", [](CImagePanel& p) { EXPECT_EQ(p.GetCurrentIndex(), 2); } },
        { "CinePhase 99 0 0", [](CImagePanel& p) { EXPECT_EQ(p.GetCurrentIndex(), 2); } },
        { "TileMode 2 1 0 1",
            [](CImagePanel& p) {
                EXPECT_EQ(p.GetColumns(), 2);
                EXPECT_EQ(p.GetTileViews().size(), 2u);
            } },
        { "SetCineSpeed 8 SetCineMode 1 -1",
            [](CImagePanel& p) {
                EXPECT_EQ(p.GetCineSpeed(), 8);
                EXPECT_EQ(p.GetCineMode(), 1);
                EXPECT_EQ(p.GetCineDirection(), -1);
            } },
        { "UseLightInvert 1 1 ChangeLightInvert 1",
            [](CImagePanel& p) { EXPECT_EQ(p.GetTiles()[0]->m_invert, 0); } },
        { "SetImgZoomFactor 0 2.0 2.0 1",
            [](CImagePanel& p) {
                // The first number of the command is not the stored mode: 0 becomes m_zoomMode 1
                // here, and 2 becomes 3 on a calibrated monitor in a later test.
                EXPECT_EQ(p.GetTiles()[0]->m_zoomMode, 1);
                EXPECT_DOUBLE_EQ(p.GetTiles()[0]->m_storedZoomX, 2.0);
            } },
        // True size needs a calibrated monitor: the default zoom is used instead.
        { "MoveImgZoomFactor 2 2.0 2.0 0 0 1",
            [](CImagePanel& p) { EXPECT_EQ(p.GetTiles()[0]->m_zoomMode, 0); } },
    };
    for (const Case& c : cases) {
        // A new panel for each text, so that no case sees what another left behind.
        PanelPtr panel = WithImages(&host, open.Images(0));
        ASSERT_NE(panel, nullptr);
        // TRUE comes back even for texts that are cut short, hold an unknown word or name a tile
        // that does not exist, so the result does not tell whether a command took effect.
        EXPECT_TRUE(panel->ExecuteCommand(c.text)) << c.text;
        SCOPED_TRACE(c.text);
        c.check(*panel);
    }
}

TEST(CImagePanelCommands, OperationsFormatWhatTheParserReads)
{
    CPanelTestStudy open("study", { 2 });
    QWidget host;
    host.resize(300, 300);
    PanelPtr sender = WithImages(&host, open.Images(0));
    PanelPtr receiver = WithImages(&host, open.Images(0));
    // The sender's own commands, applied to the receiver through the parser, give the same
    // display.
    sender->UseLightSetting(512, 64, 1, 0, TRUE, FALSE, FALSE);
    sender->SetOrientation(5, TRUE, FALSE, FALSE);
    sender->StepImgZoomFactor(304, 0, 0, TRUE, FALSE, FALSE);
    // Each command carries the values and the first flag of the matching call above, with 1 for
    // TRUE; the two FALSE flags have no place in the text.
    receiver->ExecuteCommand("UseLightSetting 512 64 1 0 1 SetOrientation 5 1 "
                             "StepImgZoomFactor 304 0 0 1");
    for (size_t i = 0; i < 2; ++i) {
        CImageTile* a = sender->GetTiles()[i];
        CImageTile* b = receiver->GetTiles()[i];
        EXPECT_EQ(a->m_windowWidth, b->m_windowWidth);
        EXPECT_EQ(a->m_invert, b->m_invert);
        EXPECT_EQ(a->m_orientation, b->m_orientation);
        EXPECT_EQ(a->m_zoomMode, b->m_zoomMode);
        EXPECT_DOUBLE_EQ(a->m_storedZoomX, b->m_storedZoomX);
    }
}

// Three cells chained first to second to third, whose panels show the same 12 images in layouts of
// 2 x 2, 2 x 2 and 1 x 1. The chain thus has 4 + 4 + 1 = 9 slots, which leaves three images to
// step into.
class CImagePanelLinkedCells : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(900, 600);
        ASSERT_TRUE(page.Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
        ASSERT_TRUE(page.SetGrid(3, 1));
        cells = page.GetCells();
        ASSERT_EQ(cells.size(), 3u);
        cells[0]->SetLinkPartner(cells[1]);
        cells[1]->SetLinkPartner(cells[2]);
        const int layouts[3][2] = { { 2, 2 }, { 2, 2 }, { 1, 1 } };
        for (int i = 0; i < 3; ++i) {
            CImagePanel* panel
                = CImagePanel::CreateWithViewStates(&page, &host, open.Images(0), 0, 0);
            ASSERT_NE(panel, nullptr);
            panel->SetTileMode(layouts[i][0], layouts[i][1], 0, TRUE, FALSE);
            cells[i]->SetPanel(panel);
            panels.push_back(panel);
        }
    }
    // Runs before the members are destroyed, so the panels go while page and host still exist.
    // googletest also calls it when an ASSERT in SetUp failed; panels then holds the ones made so
    // far.
    void TearDown() override
    {
        for (CImagePanel* panel : panels)
            delete panel;
    }

    CPanelTestStudy open { "study", { 12 } };
    QWidget host;
    CGridPage page;
    std::vector<CPageCell*> cells;
    std::vector<CImagePanel*> panels;
};

// A slot shows the tile at current index + slots in the cells before it + its own number. For the
// third cell that is 0 + 8 + 0 = 8, and for slot 3 of the second 0 + 4 + 3 = 7. After the step to
// 2, the third cell shows 2 + 8 + 0 = 10.
TEST_F(CImagePanelLinkedCells, ALaterCellContinuesTheSeries)
{
    EXPECT_EQ(panels[0]->CountPrecedingLinkedTiles(), 0);
    EXPECT_EQ(panels[2]->CountPrecedingLinkedTiles(), 8);
    EXPECT_EQ(panels[2]->GetTileForSlot(0), panels[2]->GetTiles()[8]);
    EXPECT_EQ(panels[1]->GetTileForSlot(3), panels[1]->GetTiles()[7]);

    // Stepping one cell steps the whole chain.
    panels[0]->ShowFrame(2, FALSE, TRUE, FALSE);
    for (CImagePanel* panel : panels)
        EXPECT_EQ(panel->GetCurrentIndex(), 2);
    EXPECT_EQ(panels[2]->GetTileForSlot(0), panels[2]->GetTiles()[10]);
    EXPECT_EQ(panels[2]->GetTileViews()[0]->GetTile(), panels[2]->GetTiles()[10]);
}

// A flip undoes itself, so a cell reached twice would be back at 0 and fail the comparison. The
// command starts at the middle cell, so it has to travel both ways along the chain.
TEST_F(CImagePanelLinkedCells, ALinkedCommandReachesEveryCellOnce)
{
    panels[1]->FlipX(TRUE, TRUE, TRUE);
    const int once = CombineTileOrientation(0, TileOrientationOp::FlipX);
    for (CImagePanel* panel : panels)
        for (CImageTile* tile : panel->GetTiles())
            EXPECT_EQ(tile->m_orientation, once);

    // Without linking only the panel itself changes.
    panels[0]->FlipX(TRUE, TRUE, FALSE);
    // The second flip cancels the first in this panel, while its neighbour keeps the one it has.
    EXPECT_EQ(panels[0]->GetTiles()[0]->m_orientation, 0);
    EXPECT_EQ(panels[1]->GetTiles()[0]->m_orientation, once);

    // A received command applies to its own panel only.
    panels[2]->ExecuteCommand("UseLightWindowLevel 100 10 1");
    EXPECT_EQ(panels[2]->GetTiles()[0]->m_windowWidth, 100);
    EXPECT_NE(panels[0]->GetTiles()[0]->m_windowWidth, 100);
}

TEST(CImagePanelFactoryTest, PagesGetImagePanelsFromTheirStateTexts)
{
    CPanelTestStudy open("study", { 3 });
    QWidget host;
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(page.SetGrid(1, 1));
    ASSERT_EQ(page.GetCells().size(), 1u);
    CImagePanelFactory factory;
    std::string baseState;
    CQBPanel(7).WriteState(baseState, 0);
    std::unique_ptr<CQBPanel> base(factory.CreatePanel(&page, "base", baseState, 0));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetTypeName(), "base");
    std::unique_ptr<CQBPanel> image(factory.CreatePanel(&page, "image", "1 1 0 2 0 0", 0));
    ASSERT_NE(image, nullptr);
    auto* panel = dynamic_cast<CImagePanel*>(image.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetKind(), 3);
    EXPECT_EQ(panel->GetCurrentIndex(), 2);
    std::unique_ptr<CQBPanel> miniature(factory.CreatePanel(&page, "image", "1 1 0 0 0 0", 1));
    ASSERT_NE(miniature, nullptr);
    EXPECT_EQ(dynamic_cast<CImagePanel*>(miniature.get())->GetKind(), 2);
    // This text differs from the one before in its last number, 4 instead of 0; the factory
    // answers null, as it does for a type name it does not know.
    EXPECT_EQ(factory.CreatePanel(&page, "image", "1 1 0 0 0 4", 0), nullptr);
    EXPECT_EQ(factory.CreatePanel(&page, "other", "", 0), nullptr);

    // An empty active cell leaves the application without an active panel.
    AppActive().SetActivePanel(panel);
    // The image panel was made for the page but never put into the cell, so the cell is empty. An
    // active panel is set first, since otherwise a null afterwards would prove nothing.
    factory.OnCellActivated(nullptr, page.GetCells().front());
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
}

namespace
{

// An owner that tells its panels which kind they are; with -1 it names none, and the panel falls
// back to its own rule.
class CKindContainer : public CPanelContainer
{
public:
    explicit CKindContainer(int kind)
        : m_kind(kind)
    {
    }
    int GetPanelKind() const override { return m_kind; }

private:
    int m_kind;
};

} // namespace

TEST(CImagePanelFactoryTest, KindFollowsWherePanelsSit)
{
    CPanelTestStudy open("study", { 2 });
    QWidget host;
    CKindContainer report(5);
    PanelPtr panel(CImagePanel::CreateWithViewStates(&report, &host, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetKind(), 5);
    const int views = AppViewer().m_imageViewPanels;
    CKindContainer cards(-1);
    panel->SetOwner(&cards);
    EXPECT_EQ(panel->UpdateKind(), 1); // outside pages and kinds: a thumbnail
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    panel->SetOwner(&page);
    EXPECT_EQ(panel->UpdateKind(), 3);
    EXPECT_EQ(AppViewer().m_imageViewPanels, views + 1);
    // page is declared after panel and would be destroyed first, so the panel is detached and
    // destroyed by hand while the page still exists.
    panel->SetOwner(nullptr);
    panel.reset();
    EXPECT_EQ(AppViewer().m_imageViewPanels, views);
}

TEST(CImagePanelMonitor, TrueSizeNeedsTheCalibrationOfThePanelsMonitor)
{
    CPanelTestStudy open("study", { 2 });
    QWidget host;
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    CMonitorInfo monitor;
    monitor.m_calibrated = TRUE;
    monitor.m_scaleX = monitor.m_scaleY = 0.25;
    // Puts the local record in the application's list as monitor 0, where the panels look it up.
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &monitor });
    for (const BOOL calibrated : { TRUE, FALSE }) {
        monitor.m_calibrated = calibrated;
        PanelPtr panel(CImagePanel::CreateWithViewStates(&page, &host, open.Images(0), 0, 0));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetMonitor(), 0);
        EXPECT_EQ(panel->GetMonitorCalibration().valid, calibrated);
        panel->ExecuteCommand("MoveImgZoomFactor 2 1.0 1.0 0 0 1"); // true size, factor 1
        CImageTile* tile = panel->GetTiles()[0];
        EXPECT_EQ(tile->m_zoomMode, calibrated ? 3 : 0) << calibrated;
        if (calibrated) { // 0.5 mm pixels on a 0.25 mm screen: two screen pixels each
            EXPECT_NEAR(tile->m_zoomX, 2.0, 1e-6);
        }
    }
}

// GetMonitorScale is what offers the calibration. It does so when a check is pending, or when the
// monitor is neither calibrated nor declined. Its result is 1 for a calibrated monitor, 0 for one
// that is not, and -1 once the list of monitors is empty.
TEST(CImagePanelMonitor, CalibrationRunsOnlyWhenNeverDoneNorDeclinedOrACheckIsPending)
{
    CPanelTestStudy open("study", { 1 });
    QWidget host;
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    CMonitorInfo monitor;
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &monitor });
    PanelPtr panel(CImagePanel::CreateWithViewStates(&page, &host, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    CScriptedDialogs dialogs; // every calibration offered is cancelled
    struct Case {
        BOOL calibrated, declined, pending;
        bool runs;
    };
    const Case cases[] = {
        { FALSE, FALSE, FALSE, true },
        { FALSE, TRUE, FALSE, false },
        { FALSE, TRUE, TRUE, true },
        { TRUE, FALSE, FALSE, false },
        { TRUE, FALSE, TRUE, true },
    };
    for (const Case& c : cases) {
        monitor.m_calibrated = c.calibrated;
        monitor.m_calibDeclined = c.declined;
        monitor.m_calibCheckPending = c.pending;
        const int before = AppFrames().m_monitorCalibrations;
        const int shown = dialogs.DialogCount();
        EXPECT_EQ(panel->GetMonitorScale(), c.calibrated ? 1 : 0);
        EXPECT_EQ(dialogs.DialogCount() - shown, c.runs ? 1 : 0);
        EXPECT_EQ(AppFrames().m_monitorCalibrations - before, c.runs ? 1 : 0)
            << c.calibrated << c.declined << c.pending;
        EXPECT_FALSE(monitor.m_calibCheckPending);
        // A calibration cancelled is not completed, and a first one that was not completed is
        // not offered again.
        EXPECT_EQ(monitor.m_calibCancelled, c.runs ? TRUE : FALSE);
        // Cancelling a first calibration counts as declining it, as in the first row; in the last
        // row the monitor was calibrated before, so m_calibDeclined stays FALSE.
        EXPECT_EQ(monitor.m_calibDeclined, c.declined || (c.runs && !c.calibrated) ? TRUE : FALSE);
        // The start of the loop does not set this flag, so the TRUE from the first row would
        // otherwise fail the second, which expects FALSE.
        monitor.m_calibCancelled = FALSE;
    }
    lent.Clear();
    EXPECT_EQ(panel->GetMonitorScale(), -1);
}
