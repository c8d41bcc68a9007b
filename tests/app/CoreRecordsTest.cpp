/*
 * Checks small records of the program core: the exception's text and code, the compression status
 * line, the monitors' calibration and the holders that keep plug-in records alive. The first two
 * are plain calculations on a single object. The calibration goes through the registry, so its
 * fixture moves QUORBEX_HOME to a temporary folder. The holders are checked by counting references
 * and deletions.
 */
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/HVException.h"
#include "app/MessageHolders.h"
#include "app/MonitorInfo.h"
#include "base/CompressionInfo.h"
#include "platform/Registry.h"
#include "plugins/PluginInfo.h"
#include "support/LentRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(HVExceptionTest, ConstructionFormattingAndCutting)
{
    HVException e;
    EXPECT_EQ(e.m_code, 1);
    EXPECT_STREQ(e.m_text, "HV Exception");
    e.FormatWithCode(7, "report %s at %d", "x", 3);
    EXPECT_EQ(e.m_code, 7);
    EXPECT_STREQ(e.m_text, "report x at 3");
    // The text is cut to 1023 characters and stays terminated. Format also sets the code back to
    // 1, which shows here because FormatWithCode left it at 7.
    e.Format("%s", std::string(5000, 'a').c_str());
    EXPECT_EQ(e.m_code, 1);
    EXPECT_EQ(std::strlen(e.m_text), 1023u);
}

TEST(CCompressionInfoTest, RatiosAndStatusTexts)
{
    // The address is made up, so the record must never read through this pointer.
    auto* image = reinterpret_cast<CDcvImage*>(0x10); // only its presence matters
    struct Case {
        int kind;
        DWORD full;
        DWORD received;
        BOOL inProgressIn;
        double ratio;
        const char* text;
        BOOL inProgressOut;
    };
    // For kind 0 the text gives the share received: 994 of 1000 shows as 99 %, while 999 shows as
    // 100 % and ends the progress although TRUE was passed. The other kinds show full size to
    // received size. A ratio of 2.5 keeps one decimal, but 999 / 40 = 24.975 is cut to 24. Kind 2
    // first takes off a header of 14 bytes, so 114 received count as 100 and give 10 : 1. Where no
    // ratio can be formed it is -1 and the text is "Empty".
    const Case cases[] = {
        { 0, 1000, 999, TRUE, 1000.0 / 999, "Uncompressed R = 100 %", FALSE },
        { 0, 1000, 994, TRUE, 1000.0 / 994, "Uncompressed R = 99 %", TRUE },
        { 0, 1000, 500, TRUE, 2.0, "Uncompressed R = 50 %", TRUE },
        { 1, 1000, 100, TRUE, 10.0, "Jpeg R = 10 : 1", TRUE },
        { 1, 1000, 400, TRUE, 2.5, "Jpeg R = 2.5 : 1", TRUE },
        { 3, 999, 40, TRUE, 999.0 / 40, "Base R = 24 : 1", TRUE },
        { 2, 1000, 14, TRUE, -1.0, "Empty", TRUE }, // nothing past the header
        { 2, 1000, 114, TRUE, 10.0, "Wavelet R = 10 : 1", TRUE },
        { 2, 1000, 514, TRUE, 2.0, "Wavelet R = 2.0 : 1", TRUE },
        { 1, 1000, 0, TRUE, -1.0, "Empty", TRUE },
        { 0, 0, 100, TRUE, -1.0, "Empty", TRUE }, // full size not known
        { 9, 1000, 100, TRUE, -1.0, "Empty", TRUE }, // no such kind
    };
    for (const Case& c : cases) {
        CCompressionInfo info(nullptr, image, FALSE);
        // The full size has to be set first, since SetSizes works out the ratio from it.
        info.SetFullSize(c.full);
        info.SetSizes(c.kind, c.received, 5, c.inProgressIn);
        EXPECT_DOUBLE_EQ(info.m_ratio, c.ratio) << c.text;
        EXPECT_EQ(info.m_statusText, c.text);
        EXPECT_EQ(info.m_inProgress, c.inProgressOut) << c.text;
        EXPECT_EQ(info.m_received, c.received);
        EXPECT_EQ(info.m_extra, 5u);
    }
    // These sizes would give "Jpeg R = 10 : 1", but without an image the record stays empty.
    CCompressionInfo noImage(nullptr, nullptr, TRUE);
    noImage.SetFullSize(1000);
    noImage.SetSizes(1, 100, 0, TRUE);
    EXPECT_EQ(noImage.m_statusText, "Empty");
}

namespace
{

class MonitorCalibrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        // The process number keeps test programs running at the same time apart. A folder left by
        // an earlier process with the same number is removed first.
        m_home = fs::temp_directory_path() / ("qbmonitor-" + std::to_string(getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
    }
    void TearDown() override
    {
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        fs::remove_all(m_home);
    }
    std::string m_savedHome;
    fs::path m_home;
};

} // namespace

TEST_F(MonitorCalibrationTest, LoadTable)
{
    struct Case {
        const char* x;
        const char* y;
        bool calibrated;
        double sx;
        double sy;
    };
    // Both values must be finite and above zero. A single bad one puts both axes back to 1.0, as
    // "1.0" with "-2" shows. Leading blanks, a plus sign and text after the number are accepted,
    // and "1e400" is too large for a double and is refused.
    const Case cases[] = {
        { "1.25", "0.8", true, 1.25, 0.8 },
        { " +2.5mm", "3", true, 2.5, 3.0 }, // as "%lf" reads it
        { "0", "1.0", false, 1.0, 1.0 },
        { "abc", "1.0", false, 1.0, 1.0 },
        { "1.0", "-2", false, 1.0, 1.0 },
        { "inf", "1.0", false, 1.0, 1.0 },
        { "nan", "nan", false, 1.0, 1.0 },
        { "", "", false, 1.0, 1.0 },
        { "1e400", "1", false, 1.0, 1.0 },
    };
    for (const Case& c : cases) {
        AppProfile().WriteMachineString("Special\\Monitors\\2", "CalibX", c.x);
        AppProfile().WriteMachineString("Special\\Monitors\\2", "CalibY", c.y);
        CMonitorInfo info;
        // An old value that is neither the default nor in the table shows that a refused
        // calibration resets the scale and does not just leave it alone.
        info.m_scaleX = 7.0;
        info.LoadCalibration(2);
        EXPECT_EQ(info.m_calibrated == TRUE, c.calibrated) << c.x << " / " << c.y;
        EXPECT_DOUBLE_EQ(info.m_scaleX, c.sx) << c.x;
        EXPECT_DOUBLE_EQ(info.m_scaleY, c.sy) << c.y;
    }
    CMonitorInfo none;
    // Nothing was ever written for monitor 5, which counts as not calibrated.
    none.LoadCalibration(5);
    EXPECT_FALSE(none.m_calibrated);
}

TEST_F(MonitorCalibrationTest, SaveNeedsACalibratedListedRecord)
{
    CMonitorEntry entryA;
    CMonitorEntry entryB;
    // The work area is set before the info record is built, because the constructor takes it over
    // from the entry. It also links the entry back to the record.
    entryB.m_info.rcWork = RECT { 1, 2, 3, 4 };
    CMonitorInfo master(&entryA);
    CMonitorInfo second(&entryB);
    EXPECT_EQ(entryB.m_pInfo, &second);
    EXPECT_EQ(second.m_rcWork.right, 3);
    // A record in no list has index -1, but its entry index falls back to 0.
    EXPECT_EQ(second.GetIndex(), -1);
    EXPECT_EQ(second.GetEntryIndex(), 0);

    second.m_calibrated = TRUE;
    second.m_scaleX = 1.5;
    second.m_scaleY = 0.25;
    second.SaveCalibration(); // not listed: nothing written
    EXPECT_EQ(AppProfile().GetMachineString("Special\\Monitors\\1", "CalibX", "none"), "none");

    // Both lists are filled with the local records, which gives the second one index 1. That index
    // becomes the number in its registry path. The lent lists are declared after the records and
    // so are destroyed before them.
    CLentRecords<CMonitorInfo> infos(AppMonitors().m_monitorInfos, { &master, &second });
    CLentRecords<CMonitorEntry> entries(AppMonitors().m_monitorEntries, { &entryA, &entryB });
    EXPECT_EQ(second.GetIndex(), 1);
    EXPECT_EQ(second.GetEntryIndex(), 1);
    second.SaveCalibration();
    // Scales are stored as text with six decimals, so 1.5 becomes "1.500000".
    EXPECT_EQ(AppProfile().GetMachineString("Special\\Monitors\\1", "CalibX", ""), "1.500000");
    EXPECT_EQ(AppProfile().GetMachineString("Special\\Monitors\\1", "CalibY", ""), "0.250000");
    master.SaveCalibration(); // not calibrated: nothing written
    EXPECT_EQ(AppProfile().GetMachineString("Special\\Monitors\\0", "CalibX", "none"), "none");

    // A new record reads back what was saved, which shows that the stored text passes the checks
    // on loading.
    CMonitorInfo reread;
    reread.LoadCalibration(1);
    EXPECT_TRUE(reread.m_calibrated);
    EXPECT_DOUBLE_EQ(reread.m_scaleX, 1.5);
}

namespace
{

// Counts its own deletion.
class CountedPlugin : public CPluginInfo
{
public:
    // The counter has to outlive the plug-in, as the destructor writes to it.
    explicit CountedPlugin(int* deleted)
        : m_deleted(deleted)
    {
    }
    ~CountedPlugin() override { ++*m_deleted; }

private:
    int* m_deleted;
};

} // namespace

TEST(MessageHoldersTest, HoldersKeepAndGiveBackReferences)
{
    int deleted = 0;
    auto* a = new CountedPlugin(&deleted);
    auto* b = new CountedPlugin(&deleted);
    // A new plug-in starts with one reference, and each holder adds one. So a has 1 + 2 = 3 and b
    // has 1 + 1 = 2. The null entry in the list is allowed.
    auto* list = new CPluginListHolder({ a, b, nullptr }, 42);
    auto* single = new CPluginHolder(a);
    EXPECT_EQ(a->RefCount(), 3);
    EXPECT_EQ(b->RefCount(), 2);
    EXPECT_EQ(list->m_value, 42);

    // The worker lets go first; the records live on in the holders.
    a->Release();
    b->Release();
    EXPECT_EQ(deleted, 0);
    // After the two releases a has two references and b has one. Deleting the list takes one from
    // each, so only b goes.
    delete list; // b's last reference
    EXPECT_EQ(deleted, 1);
    delete single; // a's last reference
    EXPECT_EQ(deleted, 2);

    // A holder can be built and destroyed without a plug-in.
    CPluginHolder empty(nullptr);
    EXPECT_EQ(empty.m_pPlugin, nullptr);
}
