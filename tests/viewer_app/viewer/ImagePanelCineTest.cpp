/*
 * Checks how an image panel plays its tiles as a film, alone and with the other members of a link
 * group. Some tests step the panel by hand and need no clock. Others start the loop with
 * StartCine, whose ticks are counted as they come and become frames when the private message queue
 * is pumped. Link groups sit in one list shared by the whole program, and the tests that make
 * groups empty it with DeleteAll before they finish.
 */
#include "../../viewer/PanelTestStudy.h"

#include "app/AppLocks.h"
#include "app/AppViewer.h"
#include "platform/PrivateMessages.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <memory>
#include <thread>

using paneltest::CPanelTestStudy;

namespace
{

// The tiles have no image behind them, which is enough where a test looks at indexes and not at
// pixels. The returned pointers end with the panel.
std::vector<CImageTile*> AddBareTiles(CImagePanel& panel, int count)
{
    std::vector<CImageTile*> tiles;
    for (int i = 0; i < count; ++i) {
        auto* tile = new CImageTile; // the panel deletes it
        tile->SetImage(nullptr, &panel);
        tiles.push_back(tile);
    }
    return tiles;
}

// The indexes a loop shows from index 0 on.
std::vector<int> RunLoop(int tiles, int mode, int steps)
{
    CImagePanel panel(3);
    AddBareTiles(panel, tiles);
    panel.ApplyCineMode(mode, 1, FALSE, FALSE);
    std::vector<int> shown { panel.GetCurrentIndex() };
    for (int i = 1; i < steps; ++i) {
        // One tick done by hand: ask for the index that comes next, then show it, with no thread
        // and no message involved.
        panel.SetCinePhase(panel.NextCineIndex(), FALSE, FALSE, FALSE);
        shown.push_back(panel.GetCurrentIndex());
    }
    return shown;
}

} // namespace

// Mode 0 goes from the last image to the first, mode 1 turns round at both ends, and mode 2 stays
// on the last. Turning does not show an end image twice, so five tiles repeat after 2 * 5 - 2 = 8
// steps. A single tile has nowhere to go and stays at 0.
TEST(CImagePanelCine, LoopModesStepThroughTheImages)
{
    struct Case {
        int tiles, mode, steps;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { 5, 0, 7, { 0, 1, 2, 3, 4, 0, 1 } },
        { 5, 1, 10, { 0, 1, 2, 3, 4, 3, 2, 1, 0, 1 } },
        { 5, 2, 7, { 0, 1, 2, 3, 4, 4, 4 } },
        { 2, 1, 4, { 0, 1, 0, 1 } },
        { 1, 1, 3, { 0, 0, 0 } },
        { 1, 0, 3, { 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunLoop(c.tiles, c.mode, c.steps), c.expected) << c.tiles << " mode " << c.mode;
}

// A higher speed means a shorter delay in milliseconds. The table runs from 0 to 10, and a speed
// beyond it counts as the nearest end: -3 gives the delay of 0, and 11 that of 10.
TEST(CImagePanelCine, SpeedsOutsideTheTableTakeItsEnds)
{
    EXPECT_EQ(CineDelayForSpeed(-3), 1000);
    EXPECT_EQ(CineDelayForSpeed(0), 1000);
    EXPECT_EQ(CineDelayForSpeed(5), 80);
    EXPECT_EQ(CineDelayForSpeed(10), 20);
    EXPECT_EQ(CineDelayForSpeed(11), 20);
}

// The test thread sleeps without serving its queue, as a busy user interface would. Twenty tiles
// are more than the 15 or so ticks expected in 300 ms, so a film that showed a frame for every
// tick would stand far beyond index 2 and not yet have come round again.
TEST(CImagePanelCine, ABlockedUserInterfaceShowsOneFrameNotMany)
{
    AppLocks().CreateLocks();
    CPrivateMessages::Pump();
    CImagePanel panel(3);
    AddBareTiles(panel, 20);
    panel.ApplyCineSpeed(10, FALSE, FALSE); // 20 ms
    panel.StartCine();
    panel.StartCine(); // already running: nothing more
    EXPECT_TRUE(panel.IsCineThreadRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The count has to be read before the pump, which takes up the pending ticks.
    const int ticks = panel.GetPendingFrames();
    EXPECT_GT(ticks, 3); // many ticks counted ...
    CPrivateMessages::Pump();
    // ... one frame shown for them; a tick that lands while the queue is served may add one.
    EXPECT_GE(panel.GetCurrentIndex(), 1);
    EXPECT_LE(panel.GetCurrentIndex(), 2);
    EXPECT_LE(panel.GetPendingFrames(), 1);

    EXPECT_TRUE(panel.StopCine());
    EXPECT_FALSE(panel.IsCineThreadRunning());
    // The result tells whether a running loop was ended, so a second stop returns false.
    EXPECT_FALSE(panel.StopCine());
    // A frame message that comes after the stop changes nothing.
    const int index = panel.GetCurrentIndex();
    CPrivateMessages::Pump();
    EXPECT_EQ(panel.GetCurrentIndex(), index);
}

TEST(CImagePanelCine, AStopMessageEndsTheLoop)
{
    AppLocks().CreateLocks();
    CImagePanel panel(3);
    AddBareTiles(panel, 3);
    panel.StartCine();
    CPrivateMessages::Post(panel.GetReceiver()->Target(), WM_APP_CINE_STOP);
    CPrivateMessages::Pump();
    EXPECT_FALSE(panel.IsCineRunning());
}

// Nothing is compared here: the test fails by crashing or hanging. Several rounds give the thread
// more chances to tick at an awkward moment.
TEST(CImagePanelCine, APanelDestroyedWhileItPlaysIsClean)
{
    AppLocks().CreateLocks();
    for (int round = 0; round < 5; ++round) {
        auto panel = std::make_unique<CImagePanel>(3);
        AddBareTiles(*panel, 4);
        panel->ApplyCineSpeed(10, FALSE, FALSE);
        panel->StartCine();
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            CPrivateMessages::Pump();
        }
        panel.reset(); // messages still queued for it are dropped
        // Leaves time for one more tick: a thread that outlived its panel would post now, and the
        // pump would deliver to a deleted object.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        CPrivateMessages::Pump();
    }
}

TEST(CImagePanelCine, MembersOfALinkGroupStepTogether)
{
    CImagePanel first(3);
    CImagePanel second(3);
    AddBareTiles(first, 6);
    AddBareTiles(second, 6);
    second.SetCurrentIndex(2);
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(&first);
    second.SetCineLinkGroup(group);
    EXPECT_EQ(CLinkGroupList::KeyOf(&first), CLinkGroupList::KeyOf(&second));

    first.SetCinePhase(1, FALSE, FALSE, FALSE);
    EXPECT_EQ(first.GetCurrentIndex(), 1);
    EXPECT_EQ(second.GetCurrentIndex(), 3); // the same step from its own image
    // second goes from 3 to 0, a step of -3; first would land on 1 - 3 = -2 and stops at 0.
    second.SetCinePhase(0, FALSE, FALSE, FALSE);
    EXPECT_EQ(first.GetCurrentIndex(), 0); // clamped to its first image

    first.SetCineSpeed(7, FALSE, FALSE);
    EXPECT_EQ(second.GetCineSpeed(), 7);

    // Leaving: a group that loses its last member stays listed with its colour.
    const int groups = CLinkGroupList::Instance().GetCount();
    first.SetCineLinkGroup(nullptr);
    second.SetCineLinkGroup(nullptr);
    EXPECT_EQ(CLinkGroupList::Instance().GetCount(), groups);
    EXPECT_TRUE(group->GetMembers().empty());
    EXPECT_EQ(CLinkGroupList::KeyOf(&first), 0);
    CLinkGroupList::Instance().DeleteAll();
}

// The number after cinelink is a key, not a group: panels with the same key belong together.
// Reading a panel does not yet give it a group; CreateGroupsFromPending then makes one for each
// distinct key, here one for 7 and one for 8.
TEST(CImagePanelCine, LayoutKeysGatherPanelsIntoOneGroup)
{
    CPanelTestStudy open("study", { 4 });
    QWidget host;
    host.resize(200, 200);
    std::unique_ptr<CImagePanel> a(
        CImagePanel::CreateFromState(nullptr, &host, "image", "1 1 0 0 0 0 cinelink 7", 0));
    std::unique_ptr<CImagePanel> b(
        CImagePanel::CreateFromState(nullptr, &host, "image", "1 1 0 1 0 0 cinelink 7", 0));
    std::unique_ptr<CImagePanel> c(
        CImagePanel::CreateFromState(nullptr, &host, "image", "1 1 0 0 0 0 cinelink 8", 0));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetCineLinkGroup(), nullptr); // the groups come once every panel is read
    CLinkGroupList::Instance().CreateGroupsFromPending();
    ASSERT_NE(a->GetCineLinkGroup(), nullptr);
    EXPECT_EQ(a->GetCineLinkGroup(), b->GetCineLinkGroup());
    EXPECT_NE(a->GetCineLinkGroup(), c->GetCineLinkGroup());
    ASSERT_NE(c->GetCineLinkGroup(), nullptr);
    // Numbered in the order the keys first came.
    EXPECT_EQ(a->GetCineLinkGroup()->GetColorNumber(), 0);
    EXPECT_EQ(c->GetCineLinkGroup()->GetColorNumber(), 1);
    CLinkGroupList::Instance().DeleteAll();
}

TEST(CImagePanelCine, LeavingTheCellStopsTheFilm)
{
    CPanelTestStudy open("study", { 4 });
    QWidget host;
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(page.SetGrid(1, 1));
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(&page, &host, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    page.GetCells().front()->SetPanel(panel.get());
    panel->StartCine();
    EXPECT_TRUE(panel->IsCineRunning());
    // StopCine is not called: leaving the cell has to end the loop by itself.
    EXPECT_TRUE(panel->ReleaseFromCell());
    EXPECT_FALSE(panel->IsCineRunning());
}

// follower is never started itself; it counts as running because a member of its group drives the
// loop. When the driver is destroyed no other member takes over, so follower must report that it
// no longer runs.
TEST(CImagePanelCine, AGroupStopsWhenThePanelDrivingItGoes)
{
    AppLocks().CreateLocks();
    auto driver = std::make_unique<CImagePanel>(3);
    CImagePanel follower(3);
    AddBareTiles(*driver, 3);
    AddBareTiles(follower, 3);
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(driver.get());
    follower.SetCineLinkGroup(group);
    driver->StartCine();
    EXPECT_TRUE(follower.IsCineRunning()); // through the group
    driver.reset();
    EXPECT_FALSE(follower.IsCineRunning());
    follower.SetCineLinkGroup(nullptr);
    CLinkGroupList::Instance().DeleteAll();
    CPrivateMessages::Pump();
}

// An index is stored when it differs from the last one stored, which works because mode 1 with
// five tiles never shows the same image twice running. A late pump does not upset the order, since
// several waiting ticks still move the film by one image.
TEST(CImagePanelCine, TheThreadPlaysBackAndForthAndStopsWithinADelay)
{
    AppLocks().CreateLocks();
    CPrivateMessages::Pump();
    CImagePanel panel(3);
    AddBareTiles(panel, 5);
    panel.ApplyCineSpeed(10, FALSE, FALSE);
    panel.ApplyCineMode(1, 1, FALSE, FALSE);
    const int notices = AppViewer().m_cineBarNotices;
    panel.StartCine();
    EXPECT_GT(AppViewer().m_cineBarNotices, notices); // the cine bars learn of the start
    std::vector<int> shown { panel.GetCurrentIndex() };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ten entries need nine ticks, about 180 ms; the limit of 20 seconds makes a loop that never
    // runs fail instead of hanging.
    while (shown.size() < 10 && std::chrono::steady_clock::now() < limit) {
        CPrivateMessages::Pump();
        if (panel.GetCurrentIndex() != shown.back())
            shown.push_back(panel.GetCurrentIndex());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(shown, (std::vector<int> { 0, 1, 2, 3, 4, 3, 2, 1, 0, 1 }));
    EXPECT_TRUE(panel.StopCine());

    // At the slowest speed a stop still comes back before the thread's next tick.
    panel.ApplyCineSpeed(0, FALSE, FALSE);
    panel.StartCine();
    // Lets the thread settle into its delay, 1000 ms at speed 0, so that the stop arrives in the
    // middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(panel.StopCine());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    CPrivateMessages::Pump();
}

TEST(CImagePanelCine, GroupsByNumberAndNewGroups)
{
    CImagePanel first(3);
    CImagePanel second(3);
    AddBareTiles(first, 2);
    AddBareTiles(second, 2);
    const int linkNotices = AppViewer().m_linkBarNotices;
    CLinkGroup* group = first.StartCineLinkGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(first.GetCineLinkGroup(), group);
    EXPECT_GT(AppViewer().m_linkBarNotices, linkNotices);
    second.SetCineLinkGroupById(group->GetNumber());
    EXPECT_EQ(second.GetCineLinkGroup(), group);
    // Starting a new group leaves the old one, which the other member keeps.
    CLinkGroup* own = second.StartCineLinkGroup();
    EXPECT_NE(own, group);
    EXPECT_EQ(first.GetCineLinkGroup(), group);
    const int number = own->GetNumber();
    second.SetCineLinkGroupById(-1); // no such group: the panel leaves its own
    EXPECT_EQ(second.GetCineLinkGroup(), nullptr);
    EXPECT_EQ(CLinkGroupList::Instance().GetGroup(number), own); // emptied, still listed
    EXPECT_TRUE(own->GetMembers().empty());
    first.SetCineLinkGroup(nullptr);
    CLinkGroupList::Instance().DeleteAll();
}

// LinkCineWith is given a screen point and has to find the panel under it, so this test uses a
// shown host, a page set in the viewer's list and panels sitting in cells. Four cells in a row
// keep the centres of the panels apart.
TEST(CImagePanelCine, LinkingAtAPointStartsJoinsOrMergesGroups)
{
    CPanelTestStudy open("study", { 3, 3, 3, 3 });
    QWidget host;
    host.resize(1200, 300);
    host.show();
    CImagePanelFactory factory;
    CGridPageSet set;
    set.Create(1, TRUE);
    ASSERT_TRUE(set.CreatePage(
        0, &host, RECT { 0, 0, 1200, 300 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0));
    AppViewer().GetPageSetList().AddTail(&set);
    CGridPage* page = set.GetPage(0);
    ASSERT_TRUE(page->SetGrid(4, 1));
    std::vector<CImagePanel*> panels;
    for (int i = 0; i < 4; ++i) {
        auto* panel = CImagePanel::CreateWithViewStates(page, &host, open.Images(i), 0, 0);
        ASSERT_NE(panel, nullptr);
        page->GetCells()[i]->SetPanel(panel);
        panels.push_back(panel);
    }
    // Aims at the centre of the target. A failed ASSERT leaves this lambda and not the test, so
    // the checks after the call still run.
    auto linkTo = [&](CImagePanel* from, CImagePanel* to) {
        ASSERT_NE(to->GetWindowHost(), nullptr);
        const RECT r = to->GetWindowHost()->GetScreenRect();
        from->LinkCineWith((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    linkTo(panels[0], panels[1]); // neither has a group: a new one
    CLinkGroup* group = panels[0]->GetCineLinkGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(panels[1]->GetCineLinkGroup(), group);
    linkTo(panels[2], panels[1]); // the other has one: this one joins it
    EXPECT_EQ(panels[2]->GetCineLinkGroup(), group);
    panels[3]->StartCineLinkGroup();
    // One group holds panels 0, 1 and 2 and the other panel 3, so the merged group has 3 + 1 = 4
    // members.
    linkTo(panels[0], panels[3]); // both have groups: merged into one
    EXPECT_EQ(panels[3]->GetCineLinkGroup(), panels[0]->GetCineLinkGroup());
    EXPECT_EQ(panels[0]->GetCineLinkGroup()->GetMembers().size(), 4u);
    linkTo(panels[0], panels[0]); // itself: nothing
    panels[1]->LinkCineWith(-5000, -5000); // nowhere: nothing
    EXPECT_EQ(panels[0]->GetCineLinkGroup()->GetMembers().size(), 4u);
    for (CImagePanel* panel : panels)
        panel->SetCineLinkGroup(nullptr);
    CLinkGroupList::Instance().DeleteAll();
}
