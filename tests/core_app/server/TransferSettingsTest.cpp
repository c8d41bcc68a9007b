// The per-modality transfer and window lookups of the sessions and the download pacing.
#include "app/AppModality.h"
#include "app/AppSessions.h"
#include "app/AppTransfers.h"
#include "app/ModalitySettings.h"
#include "data/DcvStudy.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"

#include <gtest/gtest.h>

namespace
{

// The modality tables and the values in force are global and the tests overwrite single rows of
// both, so every test starts from the defaults and leaves them behind.
class CQBAppTransferTablesTest : public ::testing::Test
{
protected:
    static void Reset()
    {
        // The fresh tables must be in place before CopyTransferTables runs, or it would work from
        // what the last test stored.
        AppModality().m_modalityTables = CModalitySettings();
        AppModality().CopyTransferTables();
    }
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static int Row(const char* modality) { return CAppModality::ModalityIndex(modality); }
};

TEST_F(CQBAppTransferTablesTest, CompressionFollowsRowDefaultAndConnection)
{
    // Two sets of values are filled: image requests read the values in force, while prefetch reads
    // the tables, taking compression or prefetchCompression depending on useImageSettings.
    CModalitySettings& t = AppModality().m_modalityTables;
    AppModality().m_compressionInForce[Row("CT")] = 1;
    AppModality().m_compressionInForce[Row("MR")] = 3; // as the default row
    AppModality().m_compressionInForce[Row("US")] = 128;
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
    // An automatic choice gives 2 on connection 0 and 0 on connections 1 and 5. MR holds 3, goes
    // to the default row and ends in that choice; US holds 128 and gets it directly. CR expects 0
    // on connection 0, where the automatic choice would give 2, so its stored value must have been
    // used. DX expects 2 although a prefetch value of 1 was written for it.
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
        EXPECT_EQ(AppSessions().GetModalitySettingByName(c.modality, c.prefetch, c.connection),
            c.expected)
            << c.name;
}

TEST_F(CQBAppTransferTablesTest, SessionCompressionTakesTheSessionsConnection)
{
    CServerClient& client = AppSessions().ServerClient();
    CServerSessionInfo a;
    a.host = "a";
    a.connection = 3;
    CServerSessionInfo b;
    b.host = "b";
    // The first argument of SetSession picks the slot, and the second argument of
    // GetSessionCompression picks the same one. Both calls ask for row 0, so only the connection
    // can make the results differ: 3 gives 0, and the one left unset gives 2.
    client.SetSession(false, a, nullptr);
    client.SetSession(true, b, nullptr);
    EXPECT_EQ(AppSessions().GetSessionCompression(0, FALSE), 0u); // session A: a fast line
    EXPECT_EQ(AppSessions().GetSessionCompression(0, TRUE), 2u); // session B: none given
    EXPECT_EQ(AppSessions().GetModalityValue(nullptr, FALSE), 0u);
    // The client is shared with other tests. The checks above are EXPECT and not ASSERT, so the
    // sessions are cleared even after a wrong value.
    client.ClearSession(false);
    client.ClearSession(true);
}

TEST_F(CQBAppTransferTablesTest, ImageQualityFallsBackToTheDefaultRow)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // Row 0 is the default row. CT has its own 2; NM has none and takes the 4. MR gives 8 only for
    // prefetch, because its own prefetch table is switched on; its image requests still fall back
    // to 4.
    AppModality().m_imgQualityInForce[0] = 4;
    AppModality().m_imgQualityInForce[Row("CT")] = 2;
    t.useImageSettings[Row("MR")] = FALSE;
    t.prefetchImgQuality[Row("MR")] = 8;
    EXPECT_EQ(AppTransfers().GetImageQualityFor(Row("CT"), FALSE), 2u);
    EXPECT_EQ(AppTransfers().GetImageQualityFor(Row("NM"), FALSE), 4u);
    EXPECT_EQ(AppTransfers().GetImageQualityFor(Row("MR"), TRUE), 8u);
    EXPECT_EQ(AppTransfers().GetImageQualityFor(Row("MR"), FALSE), 4u);
    EXPECT_EQ(
        AppTransfers().GetImageQualityFor(99, FALSE), 4u); // out of the table: the default row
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
    // A row of -1 means "as the default row", and results are held between 55 and 100. The limits
    // apply to the value finally chosen: -1 with a default of 130 gives 100, whereas limiting the
    // -1 first would give 55. The built-in cases must stay ahead of the loaded ones, which
    // overwrite row 0.
    const Case cases[] = {
        { "built-in CR", false, 0, 0, 75 },
        { "built-in US", false, 0, 0, 100 },
        { "built-in CT from the default row", false, 0, 0, 95 },
        { "stored too low", true, 95, 40, 55 },
        { "as the default row, itself too high", true, 130, -1, 100 },
        { "as the default row", true, 80, -1, 80 },
    };
    // Runs parallel to the cases by position, so a case added above needs its modality here.
    const char* modalities[] = { "CR", "US", "CT", "MR", "MR", "MR" };
    int i = 0;
    for (const Case& c : cases) {
        const int row = Row(modalities[i++]);
        if (c.loaded) {
            AppModality().m_modalityTables.wlFilter[0] = c.defaultRow;
            AppModality().m_modalityTables.wlFilter[row] = c.row;
        }
        EXPECT_EQ(AppSessions().GetWindowFilterPercent(row), c.expected) << c.name;
    }
}

TEST_F(CQBAppTransferTablesTest, OverrideWindowOfTheStudysModality)
{
    CDcvStudy ct;
    ct.AddModality("CT");
    CDcvStudy nm;
    nm.AddModality("NM");
    // Only the default row changes. CT keeps the 2 of its own row, while NM and a null study
    // follow row 0 and give 1.
    AppModality().m_modalityTables.overrideWL[0] = 1;
    EXPECT_EQ(AppSessions().GetStudyModalitySetting(&ct), 2);
    EXPECT_EQ(AppSessions().GetStudyModalitySetting(&nm), 1);
    EXPECT_EQ(AppSessions().GetStudyModalitySetting(nullptr), 1);
}

// Index 0 of the per-kind arrays is the foreground, index 1 the background. The receiver counts
// the size notices, which arrive only when the message queue is pumped.
class CQBAppPacketSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        Reset();
        AppTransfers().m_packetSizeReceiver = receiver.Target();
    }
    void TearDown() override
    {
        Reset();
        // Reset leaves both flags FALSE for the tests, so they are put back to TRUE for whatever
        // runs next. The receiver is taken out as well, since it ends with this fixture.
        AppTransfers().m_packetCompression[0] = TRUE;
        AppTransfers().m_packetCompression[1] = TRUE;
        AppTransfers().m_packetSizeReceiver = 0;
    }
    static void Reset()
    {
        AppTransfers().m_transferBytes = 0;
        AppTransfers().m_transferMs = 0;
        AppTransfers().m_fixedPacketSize = 0;
        AppTransfers().m_currentPacketSize[0] = -1;
        AppTransfers().m_currentPacketSize[1] = -1;
        AppTransfers().m_packetCompression[0] = FALSE;
        AppTransfers().m_packetCompression[1] = FALSE;
    }
    // Pumps first, so that notices already posted are counted. The count runs on through the test
    // and is not set back between calls.
    int Notices()
    {
        CPrivateMessages::Pump();
        return notices;
    }

    int notices = 0;
    // Declared after the count it raises, so the count outlives the receiver.
    CMessageReceiver receiver { [this](CPrivateMessage& m) -> LRESULT {
        if (m.message == 0xA00A)
            ++notices;
        return 0;
    } };
};

TEST_F(CQBAppPacketSizeTest, WithoutSamplesTheKindsDefaultWithinBounds)
{
    // The arguments are the lower bound, the upper bound, the time in milliseconds the packet
    // should last, and the kind. With no samples the time plays no part: the default is 16384, or
    // 262144 with packet compression on, and is then held within the bounds.
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0), 16384u);
    AppTransfers().m_packetCompression[1] = TRUE;
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 1), 262144u);
    EXPECT_EQ(AppTransfers().ComputePacketSize(4096, 100000, 1000, 1), 100000u);
    EXPECT_EQ(AppTransfers().ComputePacketSize(500000, 0x7fffffff, 1000, 1), 500000u);
    // What is stored is the size after the bounds were applied, here the raised 500,000.
    EXPECT_EQ(AppTransfers().GetPacketSizeSetting(1), 500000u);
}

TEST_F(CQBAppPacketSizeTest, MeasuredRateSizesThePacket)
{
    AppTransfers().AddTransferSample(1000000, 1000); // 1,000,001 bytes per second
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 500, 0), 500001u);
    // The older sample counts half next to a newer one: 500,000 bytes in 1,500 ms.
    AppTransfers().AddTransferSample(0, 1000);
    // 500,000 * 1000 / 1500 is 333,333. The expected value is two higher, which fits one being
    // added to the rate and one to the size; likewise 1,000,001 * 500 / 1000 plus one is the
    // 500,001 above.
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0), 333335u);
}

TEST_F(CQBAppPacketSizeTest, ForegroundSizeChangeIsToldOnce)
{
    // The stored size starts at -1, so the first result already counts as a change. The second
    // call gives the same 16384 and stays quiet.
    AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0);
    AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0);
    EXPECT_EQ(Notices(), 1);
    AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 1); // background sizes are not shown
    EXPECT_EQ(Notices(), 1);
    // About a million bytes per second replaces the 16384 default, so the foreground size changes
    // again.
    AppTransfers().AddTransferSample(100000, 100);
    AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0);
    EXPECT_EQ(Notices(), 2);
}

TEST_F(CQBAppPacketSizeTest, FixedSizeWinsAndIsNotStored)
{
    AppTransfers().m_fixedPacketSize = 65536;
    // This sample alone would ask for a far larger packet, which shows that the fixed size goes
    // before the measured rate. The upper bound still applies to it: 1000 wins over 65536 below.
    AppTransfers().AddTransferSample(100000000, 10);
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 0), 65536u);
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 1000, 1000, 0), 1000u);
    EXPECT_EQ(Notices(), 0);
    // Still the -1 from Reset. The setting is therefore answered from the fixed size and not from
    // a stored one.
    EXPECT_EQ(AppTransfers().m_currentPacketSize[0].load(), -1);
    EXPECT_EQ(AppTransfers().GetPacketSizeSetting(0), 65536u);
}

} // namespace
