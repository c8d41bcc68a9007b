#include "PanelTestStudy.h"

#include "app/QBApp.h"
#include "data/DcvGroup.h"
#include "data/DcvLocks.h"
#include "viewer/ImagePanel.h"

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
                CAppLockHolder lock(g_app.m_pDcvImageMutex);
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
