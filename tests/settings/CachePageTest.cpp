// The Cache page, which the program builds but never shows, through the sheet's test-only bit:
// the numbers held to their ranges, the digits-only edits, and "Empty cache" warning first
// when the folder text was changed.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppDialogs.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppSettings.h"
#include "frames/BarControls.h"
#include "server/CacheManager.h"
#include "settings/PropCacheDir.h"

#include <QCheckBox>
#include <QFocusEvent>

#include <cctype>

namespace
{

using namespace sheettest;

// Runs the Customize sheet with the Cache page alone over a record owned by the fixture, then
// checks what the page showed and what it wrote back. A test hands Run a driver for the controls;
// Run queues it, builds the sheet on m_record and returns the button that closed it. The cache
// folder and the jobs are application-wide, so SetUp replaces them and TearDown puts the folder
// back. This text is what the warning about a changed folder must say.
constexpr const char* kChangedFolder
    = "The cache directory name has been changed,\nbut this change hasn't been applied yet.";

class CCachePageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        // Saved before the next line replaces it with a folder under m_home, which exists only
        // after the base SetUp.
        m_savedFolder = AppLife().m_cacheFolder;
        AppLife().m_cacheFolder = (m_home / "Cache").string();
        AppJobs().CreateJobsAndCache(AppLife().m_cacheFolder, 0, 64u << 20);
        AppSettings().FillCustomizeRecord(m_record, CCustomizeSettings::kCache);
        // The tests count on the purge switch being off at first, so that a single click turns it
        // on.
        m_record.purgeCache = FALSE;
    }
    void TearDown() override
    {
        // Destroyed before the base TearDown removes the folder that holds the cache.
        AppJobs().DestroyJobsAndCache();
        AppLife().m_cacheFolder = m_savedFolder;
        CCustomizeFixture::TearDown();
    }

    // Runs the sheet with the Cache page alone, as the application runs a sheet.
    int Run(std::function<void(CPropCustomize&)> drive)
    {
        // Has to be queued before DoModalDialog, which does not return until the driver has closed
        // the sheet.
        m_dialogs.AnswerDialog(DriveSheet(std::move(drive)));
        CPropCustomize sheet("Customize", &m_record, 0, CPropCustomize::kTestCachePage);
        return AppDialogs().DoModalDialog(&sheet);
    }

    std::string m_savedFolder;
    CCustomizeSettings m_record;
    CScriptedDialogs m_dialogs;
};

TEST_F(CCachePageTest, NumbersAreHeldToTheirRangesOnOk)
{
    struct Case {
        const char* size;
        const char* days;
        DWORD storedSize;
        DWORD storedDays;
    };
    // Size 100 rises to 128 and 40 days drop to 30; 500 and 999999 are kept; 1 day rises to 2.
    // Empty edits take the lowest values, 128 and 2.
    const Case cases[] = { { "100", "40", 128, 30 }, { "500", "1", 500, 2 },
        { "999999", "30", 999999, 30 }, { "", "", 128, 2 } };
    for (const Case& c : cases) {
        std::vector<std::string> tabs;
        const int result = Run([&](CPropCustomize& sheet) {
            tabs = TabTexts(sheet);
            Click(sheet, CPropCacheDir::kPurgeId);
            Type(sheet, CPropCacheDir::kSizeId, c.size);
            Type(sheet, CPropCacheDir::kDaysId, c.days);
            Click(sheet, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(tabs, std::vector<std::string> { "Cache" });
        EXPECT_EQ(m_record.cacheSizeMB, c.storedSize) << c.size;
        EXPECT_EQ(m_record.purgeDays, c.storedDays) << c.days;
        EXPECT_TRUE(m_record.purgeCache);
        // Switched off again for the next case, whose click would otherwise turn purging off.
        m_record.purgeCache = FALSE;
    }
}

TEST_F(CCachePageTest, OpensOnTheRecordHeldToItsRangesAndTheDaysFollowThePurgeSwitch)
{
    // Both numbers lie outside their ranges: the page must show 128 for 50 and 30 for 90.
    m_record.cacheSizeMB = 50;
    m_record.purgeDays = 90;
    QString size, days;
    // Each flag starts opposite to what is expected, so a driver that never ran would fail the
    // checks.
    bool daysEnabled = true, daysEnabledAfter = false;
    Run([&](CPropCustomize& sheet) {
        size = Control<QLineEdit>(sheet, CPropCacheDir::kSizeId)->text();
        days = Control<QLineEdit>(sheet, CPropCacheDir::kDaysId)->text();
        daysEnabled = Control<QWidget>(sheet, CPropCacheDir::kDaysId)->isEnabled();
        Click(sheet, CPropCacheDir::kPurgeId);
        daysEnabledAfter = Control<QWidget>(sheet, CPropCacheDir::kDaysSpinId)->isEnabled();
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(size, "128");
    EXPECT_EQ(days, "30");
    EXPECT_FALSE(daysEnabled);
    EXPECT_TRUE(daysEnabledAfter);
    EXPECT_EQ(m_record.cacheSizeMB, 50u); // cancelled: the record is left alone
}

TEST_F(CCachePageTest, EditsTakeDigitsOnlyAndAreClampedWhenLeft)
{
    const int beeps = GetErrorBeepCount();
    QString typed, left;
    Run([&](CPropCustomize& sheet) {
        auto* size = Control<QLineEdit>(sheet, CPropCacheDir::kSizeId);
        // The letter is refused with one beep and the digits around it stay, which leaves 12.
        Type(sheet, CPropCacheDir::kSizeId, "1a2");
        typed = size->text();
        // Leaving the edit holds it to its range.
        Control<QLineEdit>(sheet, CPropCacheDir::kFolderId)->setFocus();
        // Sent straight to the edit, so the clamping does not depend on whether the window system
        // really moved the focus.
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(size, &leave);
        Pump();
        left = size->text();
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(typed, "12");
    EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
    EXPECT_EQ(left, "128");
}

TEST_F(CCachePageTest, EmptyCacheWarnsOfAChangedFolderBeforeItAsks)
{
    struct Case {
        std::string folder;
        bool warned;
        int answer;
    };
    // The same folder in capitals: a difference in case alone must not count as a change.
    std::string upper = AppLife().m_cacheFolder;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the last case answers Yes, so the cache is not emptied while the earlier ones run.
    const Case cases[] = { { "/somewhere/else", true, IDNO }, { upper, false, IDNO },
        { AppLife().m_cacheFolder, false, IDYES } };
    for (const Case& c : cases) {
        // The list of boxes grows over the cases, so the old count marks where this case's boxes
        // begin.
        const std::size_t before = m_dialogs.Boxes().size();
        // The warning comes before the question, so its answer is queued first.
        if (c.warned)
            m_dialogs.AnswerBox(IDOK);
        m_dialogs.AnswerBox(c.answer);
        // Every case starts from the folder in use, so only the typed text decides whether the
        // warning appears.
        m_record.cacheFolder = AppLife().m_cacheFolder;
        Run([&](CPropCustomize& sheet) {
            Type(sheet, CPropCacheDir::kFolderId, c.folder.c_str());
            Click(sheet, CPropCacheDir::kEmptyCacheId);
            Click(sheet, IDCANCEL);
        });
        const std::vector<CMessageBoxRequest> asked(
            m_dialogs.Boxes().begin() + before, m_dialogs.Boxes().end());
        // Must stop the test on a wrong count, because the lines below read the first and the last
        // box.
        ASSERT_EQ(asked.size(), c.warned ? 2u : 1u) << c.folder;
        if (c.warned) {
            EXPECT_EQ(asked[0].text, kChangedFolder);
            EXPECT_EQ(asked[0].caption, "Empty cache");
            EXPECT_EQ(asked[0].flags & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
        }
        // Then the question whether to empty the cache.
        EXPECT_EQ(asked.back().flags & MB_TYPEMASK, UINT(MB_YESNO)) << c.folder;
    }
}

} // namespace
