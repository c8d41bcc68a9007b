// Status texts for every main frame: sent at once, or posted with a copy of their own.
#include "app/AppJobs.h"
#include "app/AppMonitors.h"
#include "app/AppStudyDoc.h"
#include "app/MonitorInfo.h"
#include "frames/QBMainFrm.h"
#include "platform/PrivateMessages.h"
#include "support/LentRecords.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>
#include <thread>
#include <vector>

namespace
{

class CQBAppStatusTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_first.m_rcMonitor = RECT { 0, 0, 640, 480 };
        m_second.m_rcMonitor = RECT { 640, 0, 1280, 480 };
        m_third.m_rcMonitor = RECT { 1280, 0, 1920, 480 };
        // The first monitor has no frame: it is passed over.
        m_lent = std::make_unique<CLentRecords<CMonitorInfo>>(AppMonitors().m_monitorInfos,
            std::initializer_list<CMonitorInfo*> { &m_first, &m_second, &m_third });
    }
    void TearDown() override { m_lent.reset(); }

    CMonitorInfo m_first;
    CMonitorInfo m_second;
    CMonitorInfo m_third;
    std::unique_ptr<CLentRecords<CMonitorInfo>> m_lent;
};

TEST_F(CQBAppStatusTextTest, SentTextReachesEveryFrameAtOnce)
{
    CQBMainFrm second(1);
    CQBMainFrm third(2);
    ASSERT_TRUE(second.Create(TRUE));
    ASSERT_TRUE(third.Create(TRUE));
    AppJobs().SetStatusText(0, "Clearing Cache ...", FALSE);
    EXPECT_EQ(second.GetPaneText(0), "Clearing Cache ...");
    EXPECT_EQ(third.GetPaneText(0), "Clearing Cache ...");
    AppStudyDoc().ShowWaitCount(3);
    EXPECT_EQ(second.GetPaneText(1), "WAIT : 3");
    EXPECT_EQ(third.GetPaneText(0), "Clearing Cache ..."); // other panes keep theirs
    AppJobs().SetStatusText(0, nullptr, FALSE);
    EXPECT_EQ(second.GetPaneText(0), "Clearing Cache ...");
}

TEST_F(CQBAppStatusTextTest, PostedTextKeepsItsOwnCopy)
{
    CQBMainFrm second(1);
    ASSERT_TRUE(second.Create(TRUE));
    second.SetPaneText(0, "Ready");
    char text[64];
    std::strcpy(text, "Dicom files sending");
    AppJobs().SetStatusText(0, text, TRUE);
    EXPECT_EQ(second.GetPaneText(0), "Ready"); // not before the queue is served
    std::strcpy(text, "overwritten");
    CPrivateMessages::Pump();
    EXPECT_EQ(second.GetPaneText(0), "Dicom files sending");

    // A text longer than the copy's room is cut, not overrun.
    const std::string longText(1000, 'x');
    AppJobs().SetStatusText(0, longText.c_str(), TRUE);
    CPrivateMessages::Pump();
    EXPECT_EQ(second.GetPaneText(0), std::string(255, 'x'));
}

TEST_F(CQBAppStatusTextTest, WorkerTextIsShownByTheGuiThread)
{
    CQBMainFrm second(1);
    ASSERT_TRUE(second.Create(TRUE));
    second.SetPaneText(0, "Ready");
    char text[64];
    std::strcpy(text, "Purge Cache ...");
    // Sent from a worker: it neither blocks nor touches the frames itself.
    std::thread worker([&] { AppJobs().SetStatusText(0, text, FALSE); });
    worker.join();
    EXPECT_EQ(second.GetPaneText(0), "Ready");
    std::strcpy(text, "overwritten");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(second.GetPaneText(0), "Purge Cache ...");
}

} // namespace
