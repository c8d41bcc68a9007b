// A report kept on disk when it cannot be sent: its text and dictations in "QBData", restored
// into the study's report later; report templates beside them.
#include "app/AppReports.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "report/Report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

std::string ReadFile(const std::string& path)
{
    // A missing file reads as an empty string, so comparing it with a real wave fails rather than
    // throws.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A dictation wave of `data` bytes (PCM 8 kHz mono 16 bit).
std::string Wave(std::size_t data, char fill)
{
    std::string wave = "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the format
    // chunk and 8 of the data header make 36, plus the samples. 1600 bytes of data give 1636.
    const unsigned riff = static_cast<unsigned>(36 + data);
    // Lowest byte first, as RIFF requires: 1636 is 0x664 and is written as 64 06 00 00.
    for (int i = 0; i < 4; ++i)
        wave += static_cast<char>((riff >> (8 * i)) & 0xff);
    // The length 32 is passed because the literal holds zero bytes, at the first of which a plain
    // C string would end. The rate bytes 40 1f are 8000 samples a second, and 80 3e are 16000
    // bytes a second.
    wave += std::string(
        "WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data", 32);
    for (int i = 0; i < 4; ++i)
        wave += static_cast<char>((data >> (8 * i)) & 0xff);
    return wave + std::string(data, fill);
}

class CLocalReportFilesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The error_code overload keeps a removal that fails from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(AppReports().GetLocalDataFolder(), ignored);
        // Tests point this at a study on their own stack, which is gone by now, so it must not
        // reach the next test.
        AppReports().m_pReportStudy = nullptr;
        AppReports().m_localTemplateNames.clear();
    }

    // A report with two interpretations, texts, a note and a dictation on the second.
    static void Fill(CReport* report, const std::string& wave)
    {
        report->SetStatusCode(60);
        report->SetImpressionText("Impression here");
        // The ampersand has to come back from the saved file unchanged.
        report->SetInterpretationText("First & only", 0);
        report->SetInterpretationNote("a note", 0);
        report->SetInterpretationState("TRANSCRIBED", 0);
        // Index 1 is used here without a separate call that adds it; the restored report is later
        // expected to count two interpretations.
        report->SetKind("AMENDMENT", 1);
        report->SetInterpretationText("More to say", 1);
        report->SetNormal(TRUE, 1);
        // A failed assertion returns from Fill only, and the calling test carries on with a report
        // that has no dictation.
        ASSERT_TRUE(
            report->StoreSoundFile(reinterpret_cast<const BYTE*>(wave.data()), wave.size(), 1));
    }

    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CLocalReportFilesTest, SavedAndRestoredIntoAFreshReport)
{
    CDcvStudy study;
    study.Attach(nullptr, "S");
    CReport* report = study.GetReport();
    const std::string wave = Wave(1600, 'w');
    Fill(report, wave);
    // Set beforehand so that the check after the save can see it being cleared.
    study.m_localReportFound = TRUE;
    ASSERT_TRUE(AppReports().SaveReportLocally(&study));
    const std::string folder = AppReports().GetLocalDataFolder();
    EXPECT_TRUE(std::filesystem::exists(folder + "/S.qbr"));
    // Sound files are named by the study's key and the interpretation's index, and hold the wave
    // byte for byte.
    EXPECT_EQ(ReadFile(folder + "/S_1.wav"), wave);
    EXPECT_FALSE(std::filesystem::exists(folder + "/S_0.wav")); // no working file to copy
    // The text is written under the ".part" name and then renamed, so none may remain after a good
    // save.
    EXPECT_FALSE(std::filesystem::exists(folder + "/S.qbr.part"));
    EXPECT_EQ(report->GetUnsavedChanged(), 0);
    EXPECT_EQ(report->GetLocalFilePath(), folder + "/S.qbr");
    EXPECT_FALSE(study.m_localReportFound);
    EXPECT_TRUE(AppReports().HasLocalReport(&study));
    EXPECT_FALSE(AppReports().HasUnsentLocalReport(&study));

    // Another study document with the same key, opened later: its report starts empty.
    CDcvStudy later;
    later.Attach(nullptr, "S");
    CReport* fresh = later.GetReport();
    ASSERT_TRUE(AppReports().RestoreLocalReport(&later));
    // The addendum still "CREATED" but with a dictation counts: the report goes back to "Read".
    EXPECT_EQ(fresh->GetStatusCode(), 50);
    EXPECT_EQ(fresh->GetImpressionText(), "Impression here");
    EXPECT_EQ(fresh->GetInterpretationText(0), "First & only");
    EXPECT_EQ(fresh->GetInterpretationNote(0), "a note");
    EXPECT_EQ(fresh->GetInterpretationState(0), "TRANSCRIBED");
    ASSERT_EQ(fresh->GetInterpretationCount(), 2);
    EXPECT_EQ(fresh->GetInterpretationText(1), "More to say");
    EXPECT_EQ(fresh->GetNormality(1), "NORMAL");
    EXPECT_EQ(fresh->GetKind(1), "AMENDMENT");
    // In milliseconds: 1600 bytes at 16000 bytes a second last 0.1 s.
    EXPECT_EQ(fresh->GetSoundLength(1), 100);
    std::string bytes;
    ASSERT_TRUE(fresh->ReadSoundFile(1, bytes));
    EXPECT_EQ(bytes, wave);
    // The text field encodes the whole file, the 44 header bytes as well as the samples.
    EXPECT_EQ(fresh->GetSoundTextField(1),
        EncodeBinaryText(reinterpret_cast<const BYTE*>(wave.data()), wave.size()));
    // 127 has all seven low bits set, meaning everything is still to be sent. The unsaved flags
    // stay 0, since the content has just come from the disk.
    EXPECT_EQ(fresh->GetUnsentChanged(), 127);
    EXPECT_EQ(fresh->GetUnsavedChanged(), 0);

    // Deleting drops the files and marks everything unsaved.
    ASSERT_TRUE(AppReports().DeleteLocalReport(&later));
    EXPECT_FALSE(std::filesystem::exists(folder + "/S.qbr"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/S_1.wav"));
    EXPECT_EQ(fresh->GetUnsavedChanged(), 127);
}

TEST_F(CLocalReportFilesTest, AnotherResultUidIsObsoleteAndChangesNothing)
{
    CDcvStudy study;
    study.Attach(nullptr, "T");
    study.GetReport()->SetResultUid("R1");
    study.GetReport()->SetInterpretationText("saved", 0);
    ASSERT_TRUE(AppReports().SaveReportLocally(&study));

    CDcvStudy later;
    later.Attach(nullptr, "T");
    later.GetReport()->SetResultUid("R2");
    later.GetReport()->SetInterpretationText("live", 0);
    // Gives the live report a working sound file, so the test can see that the refused restore
    // leaves it alone.
    ASSERT_TRUE(later.GetReport()->StoreSoundFile(nullptr, 0, 0));
    const std::string working = later.GetReport()->GetSoundFileName(0);
    EXPECT_FALSE(AppReports().RestoreLocalReport(&later));
    // Stops here if no message was shown, because back() on an empty list is undefined.
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "The locally saved report is obsolete");
    EXPECT_EQ(later.GetReport()->GetInterpretationText(0), "live");
    // A successful restore would leave 0 here, so 127 shows that the live text was not taken as
    // saved.
    EXPECT_EQ(later.GetReport()->GetUnsavedChanged(), 127);
    EXPECT_TRUE(std::filesystem::exists(working));
}

TEST_F(CLocalReportFilesTest, NamesThatLeaveTheFolderWriteNothing)
{
    const std::filesystem::path data = Folders::UserDataFolder();
    // The same strings serve as study key and as template name: a step up, the parent itself, an
    // empty name and a subfolder.
    for (const char* key : { "../x", "..", "", "a/b" }) {
        CDcvStudy study;
        study.Attach(nullptr, key);
        // Gives the report something to write, so that it is not simply empty when the save is
        // refused.
        study.GetReport()->SetInterpretationText("text", 0);
        EXPECT_FALSE(AppReports().SaveReportLocally(&study)) << key;
        EXPECT_EQ(AppReports().GetLocalReportPath(&study), "") << key;
        EXPECT_EQ(AppReports().GetLocalSoundPath(&study, 0), "") << key;
        AppReports().m_pReportStudy = &study;
        EXPECT_FALSE(AppReports().SaveReportTemplate(key)) << key;
        // Reset inside the loop, because the study it points to ends with this round.
        AppReports().m_pReportStudy = nullptr;
    }
    // Joined to the folder unchecked, "../x" would put its files one level up, so the places above
    // the local folder are searched for them.
    EXPECT_FALSE(std::filesystem::exists(data / "x.qbr"));
    EXPECT_FALSE(std::filesystem::exists(data / "x_0.wav"));
    EXPECT_FALSE(std::filesystem::exists(data.parent_path() / "x.qbr"));
}

TEST_F(CLocalReportFilesTest, AFailedSaveLeavesNoCutFile)
{
    CDcvStudy study;
    study.Attach(nullptr, "U");
    ASSERT_TRUE(AppReports().CreateLocalDataFolder());
    // The report's place is taken by a folder: the text cannot be renamed there.
    const std::string path = AppReports().GetLocalReportPath(&study);
    // With a folder inside it, the target is a directory that is not empty, and a file cannot be
    // renamed over that.
    std::filesystem::create_directories(path + "/inside");
    EXPECT_FALSE(AppReports().SaveReportLocally(&study));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_NE(m_dialogs.Boxes().front().text.find("saving report file"), std::string::npos);
}

TEST_F(CLocalReportFilesTest, TemplatesSaveOnceAndLoadIntoTheShownReport)
{
    CDcvStudy study;
    study.Attach(nullptr, "V");
    CReport* report = study.GetReport();
    report->SetStatusCode(100);
    report->SetImpressionText("Template impression");
    report->SetInterpretationText("Template body", 0);
    // This pointer selects the report for both directions: saving a template reads from it, and
    // loading one writes into it.
    AppReports().m_pReportStudy = &study;
    ASSERT_TRUE(AppReports().SaveReportTemplate("Chest"));
    // Saving again under the same name succeeds but must not list the name twice.
    ASSERT_TRUE(AppReports().SaveReportTemplate("Chest"));
    EXPECT_EQ(AppReports().m_localTemplateNames, std::vector<std::string> { "Chest" });
    // A final report's template carries no status.
    EXPECT_EQ(ReadFile(AppReports().GetTemplatePath("Chest")).find("status="), std::string::npos);

    CDcvStudy other;
    other.Attach(nullptr, "W");
    AppReports().m_pReportStudy = &other;
    ASSERT_TRUE(AppReports().LoadReportTemplate("Chest"));
    EXPECT_EQ(other.GetReport()->GetInterpretationText(0), "Template body");
    EXPECT_EQ(other.GetReport()->GetImpressionText(), "Template impression");
    EXPECT_EQ(other.GetReport()->GetUnsentChanged(), 127); // merged: everything to send
    // An unknown name is reported by the return value.
    EXPECT_FALSE(AppReports().LoadReportTemplate("Missing"));
}
