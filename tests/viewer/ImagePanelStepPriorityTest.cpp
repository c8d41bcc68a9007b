// A step through a stack re-asks the download priorities of the images that the step moves,
// and leaves every image where asking all of them would have left it.
#include "../data/DcvTestRecords.h"

#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "server/HttpRequest.h"
#include "support/IdleRequest.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace
{

using RequestPtr = IdleRequestPtr;

struct Priorities {
    std::vector<unsigned> thumb, full;
    std::vector<int> tile;
    bool operator==(const Priorities& other) const
    {
        return thumb == other.thumb && full == other.full && tile == other.tile;
    }
};

class CImagePanelStepPriorityTest : public ::testing::Test
{
protected:
    static constexpr int kImages = 300;

    void SetUp() override
    {
        dcvtest::EnsureLocks();
        m_study.Attach(nullptr, "k");
        for (int i = 1; i <= kImages; ++i)
            dcvtest::File(m_study, dcvtest::Slice("1.2.3.1", "1", i));
        CDcvGroup* group = m_study.GetGroup(0);
        ASSERT_NE(group, nullptr);
        m_images = group->GetImages();
        ASSERT_EQ(m_images.size(), size_t(kImages));
        m_host.resize(400, 400);
    }
    void TearDown() override
    {
        for (size_t i = 0; i < m_images.size(); ++i) {
            if (i < m_thumbs.size())
                m_images[i]->ForgetRequest(m_thumbs[i].get());
            if (i < m_fulls.size())
                m_images[i]->ForgetRequest(m_fulls[i].get());
        }
    }

    // Requests wait for the images whose index passes the filter.
    template <class F> void Request(F waits)
    {
        m_thumbs.resize(m_images.size());
        m_fulls.resize(m_images.size());
        for (size_t i = 0; i < m_images.size(); ++i) {
            if (!waits(int(i)))
                continue;
            m_thumbs[i].reset(new CIdleRequest);
            m_fulls[i].reset(new CIdleRequest);
            m_images[i]->SetRequest(m_thumbs[i].get(), FALSE);
            m_images[i]->SetRequest(m_fulls[i].get(), TRUE);
        }
    }

    Priorities Read(CImagePanel& panel) const
    {
        Priorities p;
        for (size_t i = 0; i < m_images.size(); ++i) {
            p.thumb.push_back(m_thumbs.size() > i && m_thumbs[i] ? m_thumbs[i]->GetPriority() : 0);
            p.full.push_back(m_fulls.size() > i && m_fulls[i] ? m_fulls[i]->GetPriority() : 0);
            p.tile.push_back(m_images[i]->FindTile(&panel)->GetDownloadPriority());
        }
        return p;
    }

    CDcvStudy m_study;
    std::vector<CDcvImage*> m_images;
    std::vector<RequestPtr> m_thumbs, m_fulls;
    QWidget m_host;
};

} // namespace

// Whatever the steps (one ahead, one back, jumps, to either end, with one or four tiles
// shown), the priorities after each step are those a pass over every image gives.
TEST_F(CImagePanelStepPriorityTest, StepsLeaveThePrioritiesOfAPassOverEveryImage)
{
    Request([](int i) { return i % 3 != 1; }); // most images wait, some are in
    for (int tiles : { 1, 2 }) {
        SCOPED_TRACE(tiles == 1 ? "one tile shown" : "four tiles shown");
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &m_host, m_images, 0, 0));
        ASSERT_NE(panel, nullptr);
        panel->SetTileMode(tiles, tiles, 0, TRUE, FALSE);
        panel->RequestImages(FALSE);
        const int steps[] = { 1, 2, 3, 4, 40, 39, 38, 150, 151, 299, 298, 0, 1, 120, 119, 5 };
        for (int index : steps) {
            SCOPED_TRACE("to " + std::to_string(index));
            panel->SetCinePhase(index, FALSE, FALSE, FALSE);
            const Priorities stepped = Read(*panel);
            panel->RequestImages(FALSE);
            EXPECT_TRUE(Read(*panel) == stepped);
        }
    }
}

// A step does not go over the images it leaves where they were: an image far from both
// places, with nothing waiting for it, is not asked again.
TEST_F(CImagePanelStepPriorityTest, AStepLeavesTheImagesItDoesNotMove)
{
    Request([](int i) { return i >= 100; });
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &m_host, m_images, 10, 0));
    ASSERT_NE(panel, nullptr);
    panel->SetTileMode(1, 1, 0, TRUE, FALSE);
    panel->RequestImages(FALSE);
    CImageTile* far = m_images[60]->FindTile(panel.get());
    ASSERT_EQ(far->GetDownloadPriority(), 8);
    far->SetDownloadPriority(77); // a mark that only a new question of the image undoes
    const unsigned before = m_fulls[200]->GetPriority();

    panel->SetCinePhase(11, FALSE, FALSE, FALSE);
    EXPECT_EQ(far->GetDownloadPriority(), 77);
    // The shown tiles, before and after, and the waiting images that moved are asked.
    EXPECT_EQ(m_images[10]->FindTile(panel.get())->GetDownloadPriority(), 8);
    EXPECT_NE(m_images[11]->FindTile(panel.get())->GetDownloadPriority(), 8);
    EXPECT_GT(m_fulls[200]->GetPriority(), before);

    // A step from elsewhere than the last pass left the images asks them all.
    panel->SetCurrentIndex(30);
    panel->SetCinePhase(31, FALSE, FALSE, FALSE);
    EXPECT_EQ(far->GetDownloadPriority(), 8);
}
