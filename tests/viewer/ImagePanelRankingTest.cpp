#include "PanelTestStudy.h"

#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/StudyHost.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using paneltest::CPanelTestStudy;

// A load worker re-ranks a series' images (reading the panels that show them) while the user
// scrolls and the series is re-sorted: the panel must never be read half changed. Run under the
// sanitizers this shows any change the worker's lock does not cover.
TEST(CImagePanelRanking, WorkerRanksWhileTheViewScrollsAndReorders)
{
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 10 });
    const std::vector<CDcvImage*> images = open.Images(0);
    ASSERT_EQ(images.size(), 10u);
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, images, 3, 0));
    ASSERT_NE(panel, nullptr);
    panel->SetTileMode(2, 2, 0, TRUE, FALSE);
    CDcvGroup* group = open.Study().GetGroup(0);
    ASSERT_NE(group, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> outOfRange { 0 };
    std::atomic<int> rounds { 0 };
    std::thread worker([&] {
        while (!done.load()) {
            group->UpdatePriorities();
            {
                CAppLockHolder lock(StudyHost().DcvImageLock());
                // Every image stays in the panel, so its distance is that of some order.
                const int distance = panel->GetImageDistance(images.front());
                if (distance < 0 || distance > 9)
                    ++outOfRange;
            }
            ++rounds;
        }
    });

    std::vector<CDcvImage*> order = images;
    for (int step = 0; step < 200 || rounds.load() < 20; ++step) {
        panel->SetCurrentIndex(step % 7);
        if (step % 5 == 0) {
            std::rotate(order.begin(), order.begin() + 1, order.end());
            panel->RemoveImages(order);
        }
        if (step % 13 == 0)
            panel->SetTileMode(1 + step % 3, 2, 0, TRUE, FALSE);
        if (step > 100000)
            break;
    }
    done = true;
    worker.join();

    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_GE(rounds.load(), 20);
}

// The same while panels move between linked cells of a page and the links change: the worker
// counts the tiles of the panels before its own along the link chain.
TEST(CImagePanelRanking, WorkerRanksWhilePanelsMoveBetweenLinkedCells)
{
    CPanelTestStudy open("study", { 12 });
    const std::vector<CDcvImage*> images = open.Images(0);
    ASSERT_EQ(images.size(), 12u);
    CDcvGroup* group = open.Study().GetGroup(0);
    ASSERT_NE(group, nullptr);
    QWidget host;
    host.resize(900, 600);
    CGridPage page;
    ASSERT_TRUE(page.Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(page.SetGrid(3, 1));
    const std::vector<CPageCell*> cells = page.GetCells();
    ASSERT_EQ(cells.size(), 3u);
    std::vector<CImagePanel*> panels;
    for (int i = 0; i < 2; ++i) {
        CImagePanel* panel = CImagePanel::CreateWithViewStates(&page, &host, images, 0, 0);
        ASSERT_NE(panel, nullptr);
        panel->SetTileMode(2, 2, 0, TRUE, FALSE);
        cells[i]->SetPanel(panel);
        panels.push_back(panel);
    }

    std::atomic<bool> done { false };
    std::atomic<int> outOfRange { 0 };
    std::atomic<int> rounds { 0 };
    std::thread worker([&] {
        while (!done.load()) {
            group->UpdatePriorities();
            {
                CAppLockHolder lock(StudyHost().DcvImageLock());
                // At most one panel of four tiles comes before, and each shows every image.
                for (CImagePanel* panel : panels) {
                    const int distance = panel->GetImageDistance(images.back());
                    if (distance < 0 || distance > 15)
                        ++outOfRange;
                }
            }
            ++rounds;
        }
    });

    for (int step = 0; step < 200 || rounds.load() < 20; ++step) {
        CImagePanel* moving = panels[step % 2];
        CPageCell* target = cells[(step / 2) % 3];
        if (step % 3 == 0 && moving->GetCell())
            moving->GetCell()->SetPanel(nullptr);
        target->SetPanel(moving);
        if (step % 4 == 0)
            cells[0]->SetLinkPartner(cells[1]);
        else if (step % 4 == 2)
            cells[1]->Unlink();
        if (step > 100000)
            break;
    }
    done = true;
    worker.join();
    for (CImagePanel* panel : panels)
        delete panel;

    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_GE(rounds.load(), 20);
}
