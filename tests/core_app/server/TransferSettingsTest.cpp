// The per-modality transfer and window lookups of the sessions and the download pacing.
#include "app/QBApp.h"
#include "data/DcvStudy.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"

#include <gtest/gtest.h>

namespace
{

class CQBAppTransferTablesTest : public ::testing::Test
{
protected:
    static void Reset()
    {
        g_app.m_modalityTables = CModalitySettings();
        g_app.CopyTransferTables();
    }
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static int Row(const char* modality) { return CQBApp::ModalityIndex(modality); }
};

TEST_F(CQBAppTransferTablesTest, CompressionFollowsRowDefaultAndConnection)
{
    CModalitySettings& t = g_app.m_modalityTables;
    g_app.m_compressionInForce[Row("CT")] = 1;
    g_app.m_compressionInForce[Row("MR")] = 3; // as the default row
    g_app.m_compressionInForce[Row("US")] = 128;
    t.compression[Row("CR")] = 0; // what prefetch takes with the image settings
    t.prefetchCompression[Row("DX")] = 1; // unknown code: the default row
    t.useImageSettings[Row("XA")] = FALSE;
    t.prefetchCompression[Row("XA")] = 1;
    struct Case {
        const char* name;
        const char* modality;
        BOOL prefetch;
        DWORD connection;
        DWORD expected;
    };
    const Case cases[] = {
        { "own value", "CT", FALSE, 0, 1 },
        { "as default, automatic, slow line", "MR", FALSE, 0, 2 },
        { "as default, automatic, fast line", "MR", FALSE, 5, 0 },
        { "automatic of its own", "US", FALSE, 1, 0 },
        { "prefetch with the image settings", "CR", TRUE, 0, 0 },
        { "prefetch with its own table", "XA", TRUE, 0, 1 },
        { "prefetch, own table unused", "XA", FALSE, 0, 2 },
        { "unknown modality", "DX", TRUE, 0, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_app.GetModalitySettingByName(c.modality, c.prefetch, c.connection), c.expected)
            << c.name;
}

TEST_F(CQBAppTransferTablesTest, SessionCompressionTakesTheSessionsConnection)
{
    CServerClient& client = g_app.ServerClient();
    CServerSessionInfo a;
    a.host = "a";
    a.connection = 3;
    CServerSessionInfo b;
    b.host = "b";
    client.SetSession(false, a, nullptr);
    client.SetSession(true, b, nullptr);
    EXPECT_EQ(g_app.GetSessionCompression(0, FALSE), 0u); // session A: a fast line
    EXPECT_EQ(g_app.GetSessionCompression(0, TRUE), 2u); // session B: none given
    EXPECT_EQ(g_app.GetModalityValue(nullptr, FALSE), 0u);
    client.ClearSession(false);
    client.ClearSession(true);
}

TEST_F(CQBAppTransferTablesTest, ImageQualityFallsBackToTheDefaultRow)
{
    CModalitySettings& t = g_app.m_modalityTables;
    g_app.m_imgQualityInForce[0] = 4;
    g_app.m_imgQualityInForce[Row("CT")] = 2;
    t.useImageSettings[Row("MR")] = FALSE;
    t.prefetchImgQuality[Row("MR")] = 8;
    EXPECT_EQ(g_app.GetImageQualityFor(Row("CT"), FALSE), 2u);
    EXPECT_EQ(g_app.GetImageQualityFor(Row("NM"), FALSE), 4u);
    EXPECT_EQ(g_app.GetImageQualityFor(Row("MR"), TRUE), 8u);
    EXPECT_EQ(g_app.GetImageQualityFor(Row("MR"), FALSE), 4u);
    EXPECT_EQ(g_app.GetImageQualityFor(99, FALSE), 4u); // out of the table: the default row
}

TEST_F(CQBAppTransferTablesTest, WindowFilterIsClampedAfterTheFallback)
{
    struct Case {
        const char* name;
        bool loaded;
        int defaultRow;
        int row;
        int expected;
    };
    const Case cases[] = {
        { "built-in CR", false, 0, 0, 75 },
        { "built-in US", false, 0, 0, 100 },
        { "built-in CT from the default row", false, 0, 0, 95 },
        { "stored too low", true, 95, 40, 55 },
        { "as the default row, itself too high", true, 130, -1, 100 },
        { "as the default row", true, 80, -1, 80 },
    };
    const char* modalities[] = { "CR", "US", "CT", "MR", "MR", "MR" };
    int i = 0;
    for (const Case& c : cases) {
        const int row = Row(modalities[i++]);
        if (c.loaded) {
            g_app.m_modalityTables.wlFilter[0] = c.defaultRow;
            g_app.m_modalityTables.wlFilter[row] = c.row;
        }
        EXPECT_EQ(g_app.GetWindowFilterPercent(row), c.expected) << c.name;
    }
}

TEST_F(CQBAppTransferTablesTest, OverrideWindowOfTheStudysModality)
{
    CDcvStudy ct;
    ct.AddModality("CT");
    CDcvStudy nm;
    nm.AddModality("NM");
    g_app.m_modalityTables.overrideWL[0] = 1;
    EXPECT_EQ(g_app.GetStudyModalitySetting(&ct), 2);
    EXPECT_EQ(g_app.GetStudyModalitySetting(&nm), 1);
    EXPECT_EQ(g_app.GetStudyModalitySetting(nullptr), 1);
}

class CQBAppPacketSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        Reset();
        g_app.m_packetSizeReceiver = receiver.Target();
    }
    void TearDown() override
    {
        Reset();
        g_app.m_packetCompression[0] = TRUE;
        g_app.m_packetCompression[1] = TRUE;
        g_app.m_packetSizeReceiver = 0;
    }
    static void Reset()
    {
        g_app.m_transferBytes = 0;
        g_app.m_transferMs = 0;
        g_app.m_fixedPacketSize = 0;
        g_app.m_currentPacketSize[0] = -1;
        g_app.m_currentPacketSize[1] = -1;
        g_app.m_packetCompression[0] = FALSE;
        g_app.m_packetCompression[1] = FALSE;
    }
    int Notices()
    {
        CPrivateMessages::Pump();
        return notices;
    }

    int notices = 0;
    CMessageReceiver receiver { [this](CPrivateMessage& m) -> LRESULT {
        if (m.message == 0xA00A)
            ++notices;
        return 0;
    } };
};

TEST_F(CQBAppPacketSizeTest, WithoutSamplesTheKindsDefaultWithinBounds)
{
    EXPECT_EQ(g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0), 16384u);
    g_app.m_packetCompression[1] = TRUE;
    EXPECT_EQ(g_app.ComputePacketSize(1, 0x7fffffff, 1000, 1), 262144u);
    EXPECT_EQ(g_app.ComputePacketSize(4096, 100000, 1000, 1), 100000u);
    EXPECT_EQ(g_app.ComputePacketSize(500000, 0x7fffffff, 1000, 1), 500000u);
    EXPECT_EQ(g_app.GetPacketSizeSetting(1), 500000u);
}

TEST_F(CQBAppPacketSizeTest, MeasuredRateSizesThePacket)
{
    g_app.AddTransferSample(1000000, 1000); // 1,000,001 bytes per second
    EXPECT_EQ(g_app.ComputePacketSize(1, 0x7fffffff, 500, 0), 500001u);
    // The older sample counts half next to a newer one: 500,000 bytes in 1,500 ms.
    g_app.AddTransferSample(0, 1000);
    EXPECT_EQ(g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0), 333335u);
}

TEST_F(CQBAppPacketSizeTest, ForegroundSizeChangeIsToldOnce)
{
    g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0);
    g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0);
    EXPECT_EQ(Notices(), 1);
    g_app.ComputePacketSize(1, 0x7fffffff, 1000, 1); // background sizes are not shown
    EXPECT_EQ(Notices(), 1);
    g_app.AddTransferSample(100000, 100);
    g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0);
    EXPECT_EQ(Notices(), 2);
}

TEST_F(CQBAppPacketSizeTest, FixedSizeWinsAndIsNotStored)
{
    g_app.m_fixedPacketSize = 65536;
    g_app.AddTransferSample(100000000, 10);
    EXPECT_EQ(g_app.ComputePacketSize(1, 0x7fffffff, 1000, 0), 65536u);
    EXPECT_EQ(g_app.ComputePacketSize(1, 1000, 1000, 0), 1000u);
    EXPECT_EQ(Notices(), 0);
    EXPECT_EQ(g_app.m_currentPacketSize[0].load(), -1);
    EXPECT_EQ(g_app.GetPacketSizeSetting(0), 65536u);
}

} // namespace
