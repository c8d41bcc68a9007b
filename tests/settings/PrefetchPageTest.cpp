// The Prefetch page, which the program builds but never shows, through the sheet's test-only
// bit: the server shown with its port only when it is not the scheme's own, the server text
// parsed on OK (an empty one gives port 80, one that is no address keeps the old), the cycle time
// held to its range, and the per-modality compression rows with their use-default codes.
#include "CustomizeFixture.h"
#include "PageTestSteps.h"

#include "app/AppDialogs.h"
#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "frames/BarControls.h"
#include "settings/PropPrefetch.h"

namespace
{

using namespace sheettest;

// Opens the customize sheet with just the Prefetch page on a record owned by the fixture, drives
// it through a callback, and checks what OK wrote back. The record lasts for the whole test, so a
// loop over cases has to restore the fields its rows depend on.
class CPrefetchPageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        AppSettings().FillCustomizeRecord(m_record, CCustomizeSettings::kPrefetch);
        // These replace what FillCustomizeRecord has just put in, so they must come after it. Port
        // 8080 is neither 80 nor 443, which lets a kept old port be told from a scheme's own.
        m_record.prefetchScheme = "http";
        m_record.prefetchHost = "old";
        m_record.prefetchPort = 8080;
        m_record.prefetchCycleMinutes = 10;
    }

    // The modality picks the row the compression controls open on, which is how the compression
    // test reaches CT without choosing it in the list. The result is that of the modal sheet.
    int Run(std::function<void(CPropCustomize&)> drive, int modality = 0)
    {
        m_dialogs.AnswerDialog(DriveSheet(std::move(drive)));
        CPropCustomize sheet("Customize", &m_record, modality, CPropCustomize::kTestPrefetchPage);
        return AppDialogs().DoModalDialog(&sheet);
    }

    CCustomizeSettings m_record;
    CScriptedDialogs m_dialogs;
};

TEST_F(CPrefetchPageTest, TheServerShowsItsPortOnlyWhenItIsNotTheSchemesOwn)
{
    struct Case {
        const char* scheme;
        const char* host;
        WORD port;
        const char* shownScheme;
        const char* shownServer;
    };
    // 443 is left out for https and 80 for http, but 443 under http is shown. A scheme the page
    // does not offer appears as http, so ftp with port 80 shows no port. An empty host shows
    // nothing, even with port 8080.
    const Case cases[] = { { "https", "name", 8443, "https", "name:8443" },
        { "https", "name", 443, "https", "name" }, { "http", "name", 80, "http", "name" },
        { "http", "name", 443, "http", "name:443" }, { "ftp", "name", 80, "http", "name" },
        { "http", "", 8080, "http", "" } };
    for (const Case& c : cases) {
        m_record.prefetchScheme = c.scheme;
        m_record.prefetchHost = c.host;
        m_record.prefetchPort = c.port;
        std::vector<std::string> tabs;
        std::string scheme, server;
        Run([&](CPropCustomize& sheet) {
            tabs = TabTexts(sheet);
            scheme = Text(sheet, CPropPrefetch::kSchemeId);
            server = Text(sheet, CPropPrefetch::kServerId);
            Click(sheet, IDCANCEL);
        });
        EXPECT_EQ(tabs, std::vector<std::string> { "Prefetch" });
        EXPECT_EQ(scheme, c.shownScheme) << c.scheme << " " << c.port;
        EXPECT_EQ(server, c.shownServer) << c.scheme << " " << c.port;
    }
}

TEST_F(CPrefetchPageTest, TheServerTextIsParsedOnOkAndOneThatIsNoAddressKeepsTheOld)
{
    struct Case {
        const char* scheme;
        const char* typed;
        const char* host;
        WORD port;
    };
    // Without a port the chosen scheme supplies it: 443 or 80. A space in the name, a port above
    // 65535 or one that is no number keeps both the old host and the old port, while the chosen
    // scheme is stored all the same: the last row ends as https with old and 8080.
    const Case cases[] = { { "https", "name:8443", "name", 8443 }, { "https", "name", "name", 443 },
        { "http", "other", "other", 80 }, { "http", "", "", 80 },
        { "http", "bad host", "old", 8080 }, { "http", "name:99999", "old", 8080 },
        { "https", "name:port", "old", 8080 } };
    for (const Case& c : cases) {
        // OK writes into the record, so the old server is put back before the next row.
        m_record.prefetchScheme = "http";
        m_record.prefetchHost = "old";
        m_record.prefetchPort = 8080;
        const int result = Run([&](CPropCustomize& sheet) {
            Choose(sheet, CPropPrefetch::kSchemeId, c.scheme);
            TypeOver(sheet, CPropPrefetch::kServerId, c.typed);
            // Typing an empty string sends no keys and would leave the selected text in place, so
            // the edit is cleared directly.
            if (!*c.typed)
                Control<QLineEdit>(sheet, CPropPrefetch::kServerId)->clear();
            Click(sheet, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(m_record.prefetchScheme, c.scheme) << c.typed;
        EXPECT_EQ(m_record.prefetchHost, c.host) << c.typed;
        EXPECT_EQ(m_record.prefetchPort, c.port) << c.typed;
    }
}

TEST_F(CPrefetchPageTest, TheCycleTimeTakesDigitsAndIsHeldToItsRange)
{
    struct Case {
        const char* typed;
        const char* kept;
        int beeps;
        const char* left;
        int stored;
    };
    // The letter in "1a5" is refused with one beep and the digits stay. Zero and an empty edit
    // become 1 when the edit is left, and that is also the value stored.
    const Case cases[] = { { "0", "0", 0, "1", 1 }, { "1a5", "15", 1, "15", 15 },
        { "999", "999", 0, "999", 999 }, { "", "", 0, "1", 1 } };
    for (const Case& c : cases) {
        // The beep count runs on across cases, so the difference is what is compared.
        const int beeps = GetErrorBeepCount();
        std::string kept, left;
        Run([&](CPropCustomize& sheet) {
            TypeOver(sheet, CPropPrefetch::kCycleId, c.typed);
            if (!*c.typed)
                Control<QLineEdit>(sheet, CPropPrefetch::kCycleId)->clear();
            // Read before the focus leaves, because the range is applied at that moment: "0" still
            // stands here and turns into "1" after Leave.
            kept = Text(sheet, CPropPrefetch::kCycleId);
            Leave(sheet, CPropPrefetch::kCycleId);
            left = Text(sheet, CPropPrefetch::kCycleId);
            Click(sheet, IDOK);
        });
        EXPECT_EQ(kept, c.kept) << c.typed;
        EXPECT_EQ(GetErrorBeepCount() - beeps, c.beeps) << c.typed;
        EXPECT_EQ(left, c.left) << c.typed;
        EXPECT_EQ(m_record.prefetchCycleMinutes, c.stored) << c.typed;
    }
}

TEST_F(CPrefetchPageTest, StandbyOnlyFollowsTheEnableSwitch)
{
    m_record.prefetch = FALSE;
    // Both start at the opposite of the expected value, so they prove something only if the
    // callback ran.
    bool before = true, after = false;
    Run([&](CPropCustomize& sheet) {
        before = Enabled(sheet, CPropPrefetch::kStandbyOnlyId);
        // The standby box must be enabled by this click at once, within the open sheet, because
        // Tick fails on a disabled control.
        Tick(sheet, CPropPrefetch::kEnableId);
        after = Enabled(sheet, CPropPrefetch::kStandbyOnlyId);
        Tick(sheet, CPropPrefetch::kStandbyOnlyId);
        Click(sheet, IDOK);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_TRUE(m_record.prefetch);
    EXPECT_TRUE(m_record.prefetchInStandbyOnly);
}

TEST_F(CPrefetchPageTest, CompressionRowsKeepTheirUseDefaultCodesAndImageSettingsGreyThem)
{
    const int ct = CAppModality::ModalityIndex("CT");
    const int mr = CAppModality::ModalityIndex("MR");
    // A reference into the record, so after OK the checks below read the values the page wrote.
    CModalitySettings& t = m_record.tables;
    t.useImageSettings[ct] = 0;
    t.prefetchDicomCompress[0] = 1;
    // -1 is this table's code for following the Default row, so the CT row opens with its download
    // default box checked.
    t.prefetchDicomCompress[ct] = -1;
    // Compression 1 shows as the button two past the default one. The code for following the
    // Default row is 3 here, not -1, as the check after OK shows.
    t.prefetchCompression[ct] = 1;
    t.prefetchImgQuality[ct] = 20;
    t.useImageSettings[mr] = 0;
    t.prefetchCompression[mr] = 2;
    bool downloadDefault = false, jpegChecked = false, greyed = false, defaultRowBoxes = true;
    Run(
        [&](CPropCustomize& sheet) {
            downloadDefault = Checked(sheet, CPropPrefetch::kDownloadDefaultId);
            jpegChecked = Checked(sheet, CPropPrefetch::kCompressionDefaultId + 2);
            // CT: the compression follows the Default row, the quality becomes lossless.
            Tick(sheet, CPropPrefetch::kCompressionDefaultId);
            // Replaces the quality of 20 by 1.
            Tick(sheet, CPropPrefetch::kQualityDefaultId + 1);
            Choose(sheet, CPropPrefetch::kRowListId, "MR");
            Tick(sheet, CPropPrefetch::kSameAsImagesId);
            // With the image settings in use, a sample from the row's compression, download and
            // quality controls must be disabled.
            greyed = !Enabled(sheet, CPropPrefetch::kCompressionDefaultId)
                && !Enabled(sheet, CPropPrefetch::kCompressionDefaultId + 1)
                && !Enabled(sheet, CPropPrefetch::kDownloadDefaultId + 1)
                && !Enabled(sheet, CPropPrefetch::kQualityDefaultId + 6);
            Choose(sheet, CPropPrefetch::kRowListId, "Default");
            // The Default row has no other row to follow, so its download default box must be
            // neither enabled nor checked.
            defaultRowBoxes = Enabled(sheet, CPropPrefetch::kDownloadDefaultId)
                || Checked(sheet, CPropPrefetch::kDownloadDefaultId);
            Click(sheet, IDOK);
        },
        ct);
    EXPECT_TRUE(downloadDefault);
    EXPECT_TRUE(jpegChecked);
    EXPECT_TRUE(greyed);
    EXPECT_FALSE(defaultRowBoxes);
    // The download choice was not touched, so its code must come back from OK as -1 and not as the
    // Default row's 1.
    EXPECT_EQ(t.prefetchDicomCompress[ct], -1);
    EXPECT_EQ(t.prefetchCompression[ct], 3);
    EXPECT_EQ(t.prefetchImgQuality[ct], 1);
    EXPECT_EQ(t.useImageSettings[mr], 1);
    // Greying the MR controls does not wipe the row's own choice; 2 is still there should the
    // image settings be switched off again.
    EXPECT_EQ(t.prefetchCompression[mr], 2);
}

// The page has no defaults of its own: "Reset All" leaves it as it is.
TEST_F(CPrefetchPageTest, ResetAllChangesNothing)
{
    m_record.prefetchScheme = "https";
    m_record.prefetchHost = "name";
    m_record.prefetchPort = 8443;
    std::string server;
    Run([&](CPropCustomize& sheet) {
        // The typed server differs from the record's name:8443, so a reset that reloaded the page
        // would show.
        TypeOver(sheet, CPropPrefetch::kServerId, "typed:9000");
        Click(sheet, CPropCustomize::kResetAllId);
        server = Text(sheet, CPropPrefetch::kServerId);
        Click(sheet, IDOK);
    });
    EXPECT_EQ(server, "typed:9000");
    // OK after the reset still parses the typed text, splitting it into the host "typed" and port
    // 9000.
    EXPECT_EQ(m_record.prefetchHost, "typed");
    EXPECT_EQ(m_record.prefetchPort, 9000);
}

} // namespace
