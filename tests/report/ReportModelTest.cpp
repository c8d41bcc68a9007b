// The report model: interpretations and their order, lock and change masks, states and
// proposals, figure blocks, dictation files, answers and saved texts, and the upload forms.
#include "report/Report.h"

#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/ReportFuzzEntries.h"
#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/ReportText.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "report/ReportPanel.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// A wave image: "fmt " of PCM 8 kHz mono 16 bit, then `data` bytes of data.
std::string MakeWave(std::size_t data)
{
    // The header built here is 44 bytes long: 12 for RIFF, its size and "WAVE", 24 for the "fmt "
    // chunk, 8 for the head of the data chunk. The tests below patch bytes and cut the string by
    // these offsets.
    std::string wave = "RIFF";
    // Writes the low byte first, as RIFF wants: 8000 is 0x1F40 and becomes 40 1F 00 00.
    const auto le32 = [&](unsigned value) {
        for (int i = 0; i < 4; ++i)
            wave += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // Two bytes, low first; it fits values below 65536, and the ones passed here are at most 16.
    const auto le16 = [&](unsigned value) {
        wave += static_cast<char>(value & 0xff);
        wave += static_cast<char>(value >> 8);
    };
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for "fmt " with its head, 8 for
    // the head of data, then the data. For 1000 data bytes it is 1036 in a file of 1044.
    le32(static_cast<unsigned>(4 + 24 + 8 + data));
    wave += "WAVEfmt ";
    le32(16);
    le16(1);
    le16(1);
    // 8000 samples of 2 bytes make 16000 bytes a second, so 16 bytes last one millisecond. The
    // tests that expect a length rely on this.
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    wave += "data";
    le32(static_cast<unsigned>(data));
    // The bytes vary with their position, so a comparison after reading back also notices data
    // that was shifted or cut.
    for (std::size_t i = 0; i < data; ++i)
        wave += static_cast<char>(i * 7);
    return wave;
}

// Gives the byte count of the data chunk, or -1 when no usable one is found. An empty data chunk
// gives 0, so the two cases stay apart.
long long WaveSize(const std::string& bytes)
{
    return CReport::GetWaveDataSize(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

// Each test gets its own study with the key "1.2.3" and works on that study's report. m_report is
// only a pointer obtained from m_study and is not released here.
class CReportModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_study.Attach(nullptr, "1.2.3");
        m_report = m_study.GetReport();
    }
    // The proposal letters are a global setting that one test overwrites. Putting them back here
    // also covers a test that stops early at a failed ASSERT.
    void TearDown() override { AppSettings().m_proposedReportStates = "RRDP"; }

    // Passing TRUE creates the interpretation if the index is free. Kind and state are written
    // straight into the fields, not through the report's setters, and the pointer is returned so
    // that a test can fill in more.
    CReportInterpretation* Add(int index, const char* kind, const char* state)
    {
        CReportInterpretation* interpretation = m_report->GetInterpretation(index, TRUE);
        interpretation->m_kind = kind;
        interpretation->m_state = state;
        return interpretation;
    }

    CDcvStudy m_study;
    CReport* m_report = nullptr;
    // Answers message boxes from a script and keeps their texts, so the merge test can check which
    // question was asked without a user.
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CReportModelTest, AFreshReportHasOneOpenReportInterpretation)
{
    ASSERT_EQ(m_report->GetInterpretationCount(), 1);
    const CReportInterpretation* first = m_report->InterpretationAt(0);
    EXPECT_EQ(first->m_index, 0);
    EXPECT_EQ(first->m_kind, "REPORT");
    EXPECT_EQ(first->m_state, "CREATED");
    EXPECT_EQ(first->m_normality, "ABNORMAL");
    EXPECT_EQ(first->m_textChecksum, "*");
    // Two masks are kept apart: a fresh report has nothing to send, yet all seven low bits (127)
    // count as not saved.
    EXPECT_EQ(m_report->GetUnsentChanged(), 0);
    EXPECT_EQ(m_report->GetUnsavedChanged(), 127);
    EXPECT_EQ(m_report->GetStatusText(), "0");
    EXPECT_TRUE(m_report->IsNew());
}

TEST_F(CReportModelTest, InterpretationsStayInIndexOrder)
{
    // Created out of order on purpose: 7 before 5, while 0 exists from the start.
    m_report->GetInterpretation(7, TRUE);
    m_report->GetInterpretation(5, TRUE);
    std::vector<int> order;
    // InterpretationAt takes a position in the list, GetInterpretation an index. Here position 1
    // holds index 5.
    for (int n = 0; n < m_report->GetInterpretationCount(); ++n)
        order.push_back(m_report->InterpretationAt(n)->m_index);
    EXPECT_EQ(order, (std::vector<int> { 0, 5, 7 }));
    // Without TRUE a missing index is not created: the lookup gives null, the text is empty, and
    // the count below is still 3.
    EXPECT_EQ(m_report->GetInterpretation(6), nullptr);
    EXPECT_EQ(m_report->GetInterpretationText(6), "");
    EXPECT_EQ(m_report->GetInterpretationCount(), 3);
}

TEST_F(CReportModelTest, NormalisingPutsTheReportFirstAndKeepsOneAddendumOpen)
{
    // The report that a fresh model starts with has to go first, or Add(0, ...) would reuse it and
    // the list would not begin empty.
    m_report->RemoveAllInterpretations();
    Add(0, "AMENDMENT", "CREATED");
    Add(1, "REPORT", "APPROVED");
    EXPECT_TRUE(m_report->NormalizeInterpretations());
    // The two swap places and are renumbered: the report moves from index 1 to 0, the open
    // amendment from 0 to 1. The amendment, being the one still open, becomes the current
    // interpretation.
    EXPECT_EQ(m_report->InterpretationAt(0)->m_state, "APPROVED");
    EXPECT_EQ(m_report->GetKind(0), "REPORT");
    EXPECT_EQ(m_report->GetKind(1), "AMENDMENT");
    EXPECT_EQ(m_report->GetCurrentInterpretation(), 1);

    struct Case {
        const char* lock;
        int count;
        int current;
    };
    // An approved report alone has nothing left to write in. With the lock held, normalising
    // appends an amendment and makes it current (count 2, current 1); with "norights" nothing is
    // added and the report stays current.
    for (const Case& c : { Case { "locked", 2, 1 }, Case { "norights", 1, 0 } }) {
        m_report->RemoveAllInterpretations();
        Add(0, "REPORT", "APPROVED");
        m_report->SetLockState(nullptr, c.lock, 0);
        m_report->NormalizeInterpretations();
        EXPECT_EQ(m_report->GetInterpretationCount(), c.count) << c.lock;
        EXPECT_EQ(m_report->GetCurrentInterpretation(), c.current) << c.lock;
        // Index 1 exists only in the locked case.
        if (c.count == 2) {
            EXPECT_EQ(m_report->GetKind(1), "AMENDMENT");
        }
    }
}

TEST_F(CReportModelTest, ChangeMasksOrAndClear)
{
    m_report->GetInterpretation(1, TRUE);
    // The bits are combined, not added up: 8, 8 again and 16 give 24.
    m_report->SetLocalChanged(8);
    m_report->SetLocalChanged(8);
    m_report->SetLocalChanged(16);
    EXPECT_EQ(m_report->GetUnsentChanged(), 24);
    // A bit set on one interpretation also shows in the mask of the whole report: 24 with 64 gives
    // 88.
    m_report->SetInterpretationChanged(1, 64);
    EXPECT_EQ(m_report->GetInterpretationChanged(1), 64);
    EXPECT_EQ(m_report->GetUnsentChanged(), 88);
    // Zero is a command to clear, not an empty OR. It wipes the unsent bits of the report and of
    // its interpretations but leaves the unsaved mask at 127.
    m_report->SetLocalChanged(0);
    EXPECT_EQ(m_report->GetUnsentChanged(), 0);
    EXPECT_EQ(m_report->GetInterpretationChanged(1), 0);
    EXPECT_EQ(m_report->GetUnsavedChanged(), 127);
}

TEST_F(CReportModelTest, LockStateKeepsTheOwnerWhenNoneIsGiven)
{
    m_report->SetLockState("L1", "norights", 5);
    // A null id keeps "L1" as the owner, and an empty state is stored as "locked", which replaces
    // "norights".
    m_report->SetLockState(nullptr, "", 0);
    EXPECT_EQ(m_report->GetLockId(), "L1");
    EXPECT_EQ(m_report->GetLockState(), "locked");
    EXPECT_TRUE(m_report->IsInterpretationEditable(0));
    // Approval closes an interpretation even while the report is locked for editing; only an
    // amendment in progress opens it again.
    m_report->SetInterpretationState("APPROVED", 0);
    EXPECT_FALSE(m_report->IsInterpretationEditable(0));
    m_report->SetAmendmentInProgress(TRUE, 0);
    EXPECT_TRUE(m_report->IsInterpretationEditable(0));
}

TEST_F(CReportModelTest, RecordTimesCompareToTheMinute)
{
    struct Case {
        int hour, minute;
        const char* stored;
        int changed;
    };
    for (const Case& c : { Case { 14, 30, "143059", 0 }, Case { 14, 31, "143100", 64 } }) {
        // The date comes as month, day, year and is stored year first: 12, 14, 2026 becomes
        // "20261214".
        m_report->SetRecordDateTime(12, 14, 2026, 14, 30, 0);
        // Puts seconds into the stored time that the setter is not given. Setting 14:30 again must
        // keep "143059" and raise nothing, while 14:31 replaces it by "143100" and raises bit 64.
        m_report->InterpretationAt(0)->m_recordTime = "143059";
        // Clears what the first call may have raised, so the mask checked below comes from the
        // second call alone.
        m_report->SetLocalChanged(0);
        m_report->SetRecordDateTime(12, 14, 2026, c.hour, c.minute, 0);
        EXPECT_EQ(m_report->GetRecordTime(0), c.stored);
        EXPECT_EQ(m_report->GetRecordDate(0), "20261214");
        EXPECT_EQ(m_report->GetUnsentChanged(), c.changed);
    }
}

TEST_F(CReportModelTest, StatusCodesAndLettersNameStates)
{
    struct Case {
        const char* text;
        const char* name;
    };
    // A number falls into the highest state whose limit it reaches: 79 is still Dictated, 80 is
    // Preliminary, and 100 or more is Final. Negative numbers count as Unviewed, and "55x" is read
    // by its leading 55. Letters are case-sensitive, so "C" is Final but "c" is Unviewed.
    for (const Case& c : { Case { "79", "Dictated" }, Case { "80", "Preliminary" },
             Case { "100", "Final" }, Case { "150", "Final" }, Case { "-5", "Unviewed" },
             Case { "C", "Final" }, Case { "c", "Unviewed" }, Case { "D", "Viewed" },
             Case { "R", "Preliminary" }, Case { "U", "Unviewed" }, Case { "55x", "Read" } }) {
        m_report->SetStatusFromText(c.text);
        EXPECT_EQ(m_report->GetStateName(), c.name) << c.text;
    }
    // A huge status stays at the last of the six states, Final, which has index 5. Interpretation
    // states are numbered separately, with APPROVED at 0, and are found whatever their case.
    EXPECT_EQ(StateIndexOfStatus(99999), 5);
    EXPECT_EQ(InterpretationStateIndex("approved"), 0);
}

TEST_F(CReportModelTest, SettingAStatusRaisesInterpretationsOnly)
{
    Add(1, "AMENDMENT", "APPROVED");
    // SetStatus carries the new state down to the interpretations: CREATED rises to TRANSCRIBED,
    // and APPROVED, being further on, is not pulled back. SetStatusCode, used in other tests, sets
    // the code without this step.
    m_report->SetStatus(80);
    EXPECT_EQ(m_report->GetInterpretationState(0), "TRANSCRIBED");
    EXPECT_EQ(m_report->GetInterpretationState(1), "APPROVED");
}

TEST_F(CReportModelTest, TheReportStateFollowsItsLeastAdvancedNonBlankInterpretation)
{
    m_report->SetStatusCode(100);
    m_report->SetInterpretationState("APPROVED", 0);
    // Its CREATED state would pull the report down, but it is skipped as long as it holds no
    // content.
    CReportInterpretation* amendment = Add(1, "AMENDMENT", "CREATED");
    m_report->RaiseStatusFromInterpretations();
    EXPECT_EQ(m_report->GetStatusCode(), 100); // blank amendment: as it was
    // With a text the amendment counts, and its CREATED state is now the least advanced. The same
    // call therefore takes the report from 100 down to Read.
    amendment->m_textPlain = "more";
    m_report->RaiseStatusFromInterpretations();
    EXPECT_EQ(m_report->GetStateName(), "Read");
}

TEST_F(CReportModelTest, ProposalsFollowWhatWasDone)
{
    struct Case {
        const char* letters;
        const char* what;
        int proposed;
    };
    // The letters are picked by what the report holds. With "RRDP" an untouched report or one with
    // a figure gives R (50), a dictation D (60), a text P (80). N proposes nothing, and neither
    // does a string too short to have a letter for the case, such as "VRD" for a text.
    for (const Case& c : { Case { "RRDP", "", 50 }, Case { "RRDP", "figure", 50 },
             Case { "RRDP", "dictation", 60 }, Case { "RRDP", "text", 80 },
             Case { "NNNN", "text", 0 }, Case { "VRD", "text", 0 } }) {
        AppSettings().m_proposedReportStates = c.letters;
        // Each case needs an interpretation without the figure, sound or text of the case before.
        // The pointer is fetched again afterwards because Reset rebuilds the report.
        m_report->Reset();
        CReportInterpretation* first = m_report->InterpretationAt(0);
        // The kinds of work are literals reached through pointers, so their contents have to be
        // compared, not the pointers.
        if (std::strcmp(c.what, "figure") == 0)
            first->m_figures.push_back(new CImageViewState(nullptr));
        else if (std::strcmp(c.what, "dictation") == 0)
            first->m_soundLength = 1200;
        else if (std::strcmp(c.what, "text") == 0)
            first->m_textPlain = "typed";
        EXPECT_EQ(m_report->GetProposedStatus(), c.proposed) << c.letters << " " << c.what;
    }
    // An approved first interpretation hides the impression.
    AppSettings().m_proposedReportStates = "RRDP";
    m_report->Reset();
    // The result is the 50 of an untouched report, not the 80 of a typed text, although an
    // impression was delivered.
    m_report->ParseServerReport("status=100\nimpression=x\nint0_statid=APPROVED\n", FALSE);
    EXPECT_EQ(m_report->GetProposedStatus(), 50);
}

TEST_F(CReportModelTest, FigureBlocksWithoutAnIdLineAreDropped)
{
    struct Case {
        const char* text;
        bool kept;
    };
    // The first block has no ID line and the second has one with nothing after the blank; both are
    // dropped. The third names a reference and is kept, which also shows that CR LF line ends are
    // accepted.
    for (const Case& c : { Case { "sized 1 2 0 0\n", false }, Case { "\nID \nsized", false },
             Case { "\nID a/b/c\r\nsized 1 2 0 0\r\n", true } }) {
        // The cases share one report, so the figures and text of the last one must not reach the
        // next.
        m_report->RemoveAllFigures();
        m_report->SetFigureText(c.text, 0);
        // This step does the dropping: it rewrites the text field, so the field is empty
        // afterwards for a block that was refused.
        m_report->CreateFiguresFromText();
        // No image of the study has the reference: the block counts but makes no figure.
        EXPECT_EQ(m_report->GetFigureTextField(0).empty(), !c.kept) << c.text;
        EXPECT_EQ(m_report->GetFigureCount(0), 0);
    }
}

TEST_F(CReportModelTest, WaveDataSizeStaysInsideTheBuffer)
{
    std::string pastTheEnd = MakeWave(16);
    pastTheEnd[40] = 0x10; // the data chunk claims 0x10 + 256 * 0x00 ... more than is there
    // Offset 40 holds the size of the data chunk. Its low bytes are now 10 27, that is 0x2710 or
    // 10000, while only 16 bytes follow; the reader must answer 16.
    pastTheEnd[41] = 0x27;
    std::string huge = MakeWave(4);
    // Offset 16 holds the size of the "fmt " chunk, here raised to 0xFFFFFF. The next chunk would
    // then start far behind the end of the buffer, so no data chunk can be found.
    huge[16] = huge[17] = huge[18] = static_cast<char>(0xff); // "fmt " of about 16 MB
    struct Case {
        const char* name;
        std::string bytes;
        long long size;
    };
    // Cutting at 36 ends the file just before the "data" tag, since 12 bytes of RIFF head and 24
    // of "fmt " come first. That is a missing chunk (-1), not an empty one.
    const Case cases[] = {
        { "fmt then data", MakeWave(1000), 1000 },
        { "RIFX", "RIFX" + MakeWave(10).substr(4), -1 },
        { "no data chunk", MakeWave(0).substr(0, 36), -1 },
        { "data past the end", pastTheEnd, 16 },
        { "chunk sizes past the end", huge, -1 },
        { "too short", "RIFF", -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveSize(c.bytes), c.size) << c.name;
}

TEST_F(CReportModelTest, DictationTextsAndPositions)
{
    struct Case {
        int length;
        const char* text;
    };
    // Lengths are in milliseconds and shown in seconds with two decimals: 2500 gives 2.50, and 5
    // is rounded up to 0.01. A length of 0 gives no text at all.
    for (const Case& c : { Case { 2500, "2.50 sec" }, Case { 0, "" }, Case { 5, "0.01 sec" } }) {
        m_report->SetSoundLength(c.length, 0);
        EXPECT_EQ(m_report->GetDictationLengthText(0), c.text);
    }
    m_report->SetLockState(nullptr, "locked", 0);
    m_report->SetSoundLength(2000, 0);
    struct Place {
        int position;
        BOOL canDelete;
    };
    // Of 2000 ms, position 1950 leaves 50 ms, too little to be worth deleting, and 1899 leaves 101
    // ms, which is enough.
    for (const Place& p : { Place { 1950, FALSE }, Place { 1899, TRUE } }) {
        m_report->SetSoundPosition(p.position, 0);
        EXPECT_EQ(m_report->CanDeleteRestOfDictation(), p.canDelete) << p.position;
    }
}

TEST_F(CReportModelTest, DictationsMoveBetweenTextAndWorkingFile)
{
    // 8000 data bytes at 16 bytes a millisecond give the 500 ms expected below.
    const std::string wave = MakeWave(8000);
    const std::string text
        = EncodeBinaryText(reinterpret_cast<const BYTE*>(wave.data()), wave.size());
    // The text is decoded into the working file of interpretation 0. Reading the file must give
    // the same bytes, header included, and encoding it again the same text.
    ASSERT_TRUE(m_report->SetSoundFromText(text, 0));
    EXPECT_EQ(m_report->GetSoundLength(0), 500);
    std::string read;
    ASSERT_TRUE(m_report->ReadSoundFile(0, read));
    EXPECT_EQ(read, wave);
    EXPECT_EQ(m_report->GetSoundText(0), text);

    // No text: an empty wave of the recording format, length 0.
    ASSERT_TRUE(m_report->SetSoundFromText("", 0));
    EXPECT_EQ(m_report->GetSoundLength(0), 0);
    ASSERT_TRUE(m_report->ReadSoundFile(0, read));
    // Zero and not -1: the file has a complete header with an empty data chunk.
    EXPECT_EQ(WaveSize(read), 0);
    EXPECT_NE(read.find("fmt "), std::string::npos);

    // Removing the interpretations deletes their working files.
    const std::string file = m_report->GetSoundFileName(0);
    // The name was taken while the interpretation still existed, and the file must be there now,
    // or its absence at the end would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(file));
    m_report->RemoveAllInterpretations();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CReportModelTest, AStudyKeyOutsideItsFolderNamesNoWorkingFile)
{
    // The study key becomes part of the working file's name. A key that is empty, is ".." or
    // contains a slash gives no name, and storing a sound then fails. Dots inside a key such as
    // "1.2.3" are fine.
    for (const char* key : { "../x", "", "..", "a/b" }) {
        CDcvStudy study;
        study.Attach(nullptr, key);
        EXPECT_EQ(study.GetReport()->GetSoundFileName(0), "") << key;
        EXPECT_FALSE(study.GetReport()->StoreSoundFile(nullptr, 0, 0)) << key;
    }
}

TEST_F(CReportModelTest, AnswerLinesSetTheModel)
{
    // Comment lines are skipped, and a status is read up to the first character that is no digit.
    // Values are decoded, so "a+b%21" becomes "a b!". The character between number and field name
    // is not checked, which is why "int3xsopiuid" reaches interpretation 3. A number that is
    // missing or too large makes the line void, and the announced count of 9 has no effect.
    ASSERT_TRUE(m_report->ParseServerReport("#PatientName: x\r\n"
                                            "status=50 trailing words\r\n"
                                            "int12_text=a+b%21\n"
                                            "int3xsopiuid=1.2\n"
                                            "ext0_collab_author=Smith\n"
                                            "ext0_author=Doe%5EJohn\n"
                                            "impression=older\n"
                                            "impression_checksum=0123456789\n"
                                            "int0_author=Roe%5ERichard\n"
                                            "int0_normality=normal\n"
                                            "int99999999999_text=no\n"
                                            "int_text=no\n"
                                            "numofinterpretations=9\n",
        FALSE));
    EXPECT_EQ(m_report->GetInterpretationPlainText(3), ""); // renumbered by the normalising
    std::vector<std::string> texts;
    for (int n = 0; n < m_report->GetInterpretationCount(); ++n)
        texts.push_back(m_report->InterpretationAt(n)->m_textPlain);
    // The answer names 0, 3 and 12, which normalising turns into 0, 1 and 2. Neither "no" text
    // appears.
    EXPECT_EQ(texts, (std::vector<std::string> { "", "", "a b!" }));
    EXPECT_EQ(m_report->InterpretationAt(1)->m_sopInstanceUid, "1.2");
    // The name parts split by "^" are shown with a comma, and the collaborator's line has not
    // taken the place of the author.
    EXPECT_EQ(m_report->GetExternalReport(0)->m_authorName, "Doe, John");
    EXPECT_EQ(m_report->GetImpressionText(), "older"); // the checksum no longer matches
    EXPECT_EQ(m_report->GetAuthorName(0), "Roe, Richard");
    EXPECT_EQ(m_report->GetNormality(0), "NORMAL");
    EXPECT_EQ(m_report->GetStatusCode(), 50);
}

TEST_F(CReportModelTest, AnswersWithoutStatusLeaveAnEmptyReport)
{
    // The cast gives both list elements one type; a bare nullptr next to a string literal would
    // not compile.
    for (const char* text : { static_cast<const char*>(nullptr), "int0_text=x\n" }) {
        // Parsing reports success even for null, but without a status line the content is
        // discarded, so int0_text leaves no trace.
        ASSERT_TRUE(m_report->ParseServerReport(text, FALSE));
        ASSERT_EQ(m_report->GetInterpretationCount(), 1);
        EXPECT_EQ(m_report->GetInterpretationPlainText(0), "");
        EXPECT_EQ(m_report->GetStatusCode(), 0);
        EXPECT_EQ(m_report->GetCurrentInterpretation(), 0);
    }
}

TEST_F(CReportModelTest, DictationLinesPairByTheirNumber)
{
    // A sound's UID line names the dictation, and the data line that carries the same number fills
    // it. UID X came with number 2, so the data of sound 3 is dropped; number 4 pairs with Y and
    // lands in interpretation 1. UID "nobody" matches no interpretation and gets no data.
    ASSERT_TRUE(m_report->ParseServerReport("status=20\n"
                                            "int0_dictuid=X\n"
                                            "int1_dictuid=Y\n"
                                            "sound2_sopiuid=X\n"
                                            "sound3=dropped\n"
                                            "sound4_sopiuid=Y\n"
                                            "sound4=kept\n"
                                            "sound5_sopiuid=nobody\n"
                                            "int1_normality=NORMAL\n",
        TRUE));
    EXPECT_EQ(m_report->GetSoundTextField(0), "");
    EXPECT_EQ(m_report->GetSoundTextField(1), "kept");
    EXPECT_EQ(m_report->GetNormality(1), "NORMAL"); // read normally after an unpaired UID
}

TEST_F(CReportModelTest, UploadAnswersStoreTheUids)
{
    // Only the interpretations' UIDs count; the result UID under "res_" does not.
    EXPECT_EQ(CReport::CountAnswerUids("int0_sopiuid=1\nint1_sopiuid=2\nres_sopiuid=3\n"), 2);
    // The job's count and the reader agree on what an answer holds.
    EXPECT_EQ(CReport::CountAnswerUids("int0=sopiuid=1.2\n"), 0);
    // Here the key is "int0" and the rest is its value, so this holds no UID for the reader
    // either. An answer without one is refused.
    EXPECT_FALSE(m_report->ParseDictationEntry("int0=sopiuid=1.2\n", 1));
    EXPECT_FALSE(m_report->ParseDictationEntry("OK\nUID: 1.2\n", 1));
    // Only UIDs are taken from an answer: the text is passed over, and interpretation 1, which did
    // not exist, is created to hold its two.
    ASSERT_TRUE(m_report->ParseDictationEntry(
        "int0_sopiuid=1.9\nint0_text=ignored\nint1_sopiuid=2.9\nint1_dictuid=D\n", 1));
    EXPECT_EQ(m_report->GetInterpretationUid(0), "1.9");
    EXPECT_EQ(m_report->GetInterpretationUid(1), "2.9");
    EXPECT_EQ(m_report->GetDictationUid(1), "D");
    EXPECT_EQ(m_report->GetInterpretationText(0), "");
    // Once an upload answer has been stored the report no longer counts as new.
    EXPECT_FALSE(m_report->IsNew());
}

TEST_F(CReportModelTest, TemplatesNeverApproveOrLowerTheState)
{
    m_report->SetStatusCode(80);
    // SetStatusCode leaves the interpretation at CREATED; this brings the state indexes up to date
    // before the template is applied.
    m_report->UpdateInterpretationStateIndexes();
    ASSERT_TRUE(m_report->ParseStatusAnswer(
        "ignored&status=20&impression=tpl&int0_statid=APPROVED&int0_text=body&int1_text=no"));
    // Status 20 is below 80 and is ignored, and so is the APPROVED state.
    EXPECT_EQ(m_report->GetStatusCode(), 80);
    EXPECT_EQ(m_report->GetInterpretationState(0), "CREATED");
    EXPECT_EQ(m_report->GetInterpretationText(0), "body");
    // int1_text does not create a second interpretation; a template fills only what is there.
    EXPECT_EQ(m_report->GetInterpretationCount(), 1);
    // 39 is 32 + 4 + 2 + 1, so bits 8, 16 and 64 are not raised.
    EXPECT_EQ(m_report->GetUnsentChanged(), 39);
}

// ---- Merging a saved text ----

TEST_F(CReportModelTest, MergingASavedText)
{
    // The report needs a result UID of its own, or the different UID further down would have
    // nothing to conflict with.
    m_report->SetResultUid("R1");
    m_report->SetImpressionText("live");
    // A live working dictation that the merge must leave alone.
    ASSERT_TRUE(m_report->StoreSoundFile(nullptr, 0, 0));
    const std::string working = m_report->GetSoundFileName(0);

    // No result UID in the text: merged; the note comes along.
    ASSERT_TRUE(m_report->MergeLocalText("study=1.2.3\nstatus=50\nimpression=saved\n"
                                         "int0_typeid=REPORT\nint0_text=said\nint0_note=noted\n"));
    EXPECT_EQ(m_report->GetInterpretationText(0), "said");
    EXPECT_EQ(m_report->GetInterpretationNote(0), "noted");
    EXPECT_EQ(m_report->GetImpressionText(), "saved");
    EXPECT_EQ(m_report->GetStatusCode(), 50);
    // All seven bits: after a merge the whole report counts as not yet sent.
    EXPECT_EQ(m_report->GetUnsentChanged(), 127);
    EXPECT_TRUE(std::filesystem::exists(working));

    // Another result UID: obsolete, nothing changes.
    ASSERT_FALSE(m_report->MergeLocalText("res_sopiuid=R2\nstatus=100\nint0_text=other\n"));
    // Guards the access to the last box below, which is undefined on an empty list.
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "The locally saved report is obsolete");
    EXPECT_EQ(m_report->GetInterpretationText(0), "said");
    EXPECT_TRUE(std::filesystem::exists(working));

    // Another study, refused: nothing changes.
    m_dialogs.AnswerBox(IDNO);
    // The study is checked before anything is taken over, so the answer No leaves the report as
    // the first merge made it.
    ASSERT_FALSE(m_report->MergeLocalText("study=9.9\nstatus=100\nint0_text=other\n"));
    EXPECT_EQ(m_dialogs.Boxes().back().text,
        "This report belongs to another study.\nLoad it anyway?");
    EXPECT_EQ(m_report->GetInterpretationText(0), "said");
}

// The legacy form carries no checksum: its impression must survive the checksum test, both
// from the server and from a saved file.
TEST_F(CReportModelTest, ALegacyTextKeepsItsImpression)
{
    // The older form has one value each for state, impression and text, without interpretation
    // numbers; the text goes to interpretation 0.
    const char* legacy = "state=C\nimpr=old+words\ntext=legacy+text\n";
    ASSERT_TRUE(m_report->ParseServerReport(legacy, FALSE));
    EXPECT_EQ(m_report->GetImpressionText(), "old words");
    EXPECT_EQ(m_report->GetInterpretationText(0), "legacy text");

    // Overwrites the impression so that the check after the merge cannot pass on what the parsing
    // left behind.
    m_report->SetImpressionText("live");
    ASSERT_TRUE(m_report->MergeLocalText(legacy));
    EXPECT_EQ(m_report->GetImpressionText(), "old words");
}

TEST_F(CReportModelTest, AnUnstoredTextOnAnApprovedReportBecomesAnAmendment)
{
    m_report->SetInterpretationState("APPROVED", 0);
    m_report->SetInterpretationText("final words", 0);
    ASSERT_TRUE(m_report->MergeLocalText(
        "status=80\nimpression=imp\nint0_typeid=REPORT\nint0_text=obs\n"));
    // The approved text must not change, so the saved one is appended as an amendment although it
    // calls itself REPORT. An amendment has no impression of its own here: both texts are joined
    // under headings.
    ASSERT_EQ(m_report->GetInterpretationCount(), 2);
    EXPECT_EQ(m_report->GetInterpretationText(0), "final words");
    EXPECT_EQ(m_report->GetKind(1), "AMENDMENT");
    EXPECT_EQ(
        m_report->GetInterpretationText(1), "Observation:\r\nobs\r\n\r\nImpression:\r\nimp");
}

// ---- Forms, written by hand ----

// Without a report card the conversions take texts as they stand.
class CReportFormTest : public CReportModelTest
{
protected:
    void SetUp() override
    {
        // Must come first, since it sets m_report.
        CReportModelTest::SetUp();
        m_report->SetStatusCode(50);
        m_report->SetImpressionText("a b");
        m_report->SetInterpretationText("Lungs clear.", 0);
        Add(1, "AMENDMENT", "CREATED"); // blank
        // Only the rich text is filled in. The forms still send "Added later" as plain text, so
        // they have to derive it.
        Add(2, "AMENDMENT", "RECORDED")->m_textRich = "Added later";
    }
};

TEST_F(CReportFormTest, FullFormNumbersTheSentInterpretations)
{
    BOOL statusOnly = FALSE;
    BOOL statesOnly = FALSE;
    // The blank amendment at index 1 is left out and the numbers close up: index 2 is sent as
    // int1. Blanks in texts go out as "+".
    EXPECT_EQ(m_report->BuildUploadForm(FALSE, 0, &statusOnly, &statesOnly),
        "study=1.2.3&status=50&impression=a+b"
        "&int0_statid=CREATED&int0_typeid=REPORT&int0_normality=ABNORMAL"
        "&int0_text=Lungs+clear.&int0_note=&int0_figure="
        "&int1_statid=RECORDED&int1_typeid=AMENDMENT&int1_normality=ABNORMAL"
        "&int1_text=Added+later&int1_note=&int1_figure=");
    // With this flag only study, status, state and kind remain; impression, texts, notes and
    // figures are left out.
    statesOnly = TRUE;
    EXPECT_EQ(m_report->BuildUploadForm(FALSE, 0, &statusOnly, &statesOnly),
        "study=1.2.3&status=50&int0_statid=CREATED&int0_typeid=REPORT"
        "&int1_statid=RECORDED&int1_typeid=AMENDMENT");
    // The line form: one item a line, approved states too, rich texts.
    m_report->SetInterpretationState("APPROVED", 0);
    AppModes().m_dictationMode = TRUE;
    const std::string lines = m_report->BuildUploadForm(TRUE, 0, nullptr, nullptr);
    // The mode is global and the fixture does not reset it, so it is on for this one call only.
    AppModes().m_dictationMode = FALSE;
    EXPECT_EQ(lines,
        "study=1.2.3\nstatus=50\nimpression=a+b\n"
        "int0_statid=APPROVED\nint0_typeid=REPORT\nint0_normality=ABNORMAL\n"
        "int0_text=Lungs+clear.\nint0_note=\n"
        "int1_statid=RECORDED\nint1_typeid=AMENDMENT\nint1_normality=ABNORMAL\n"
        "int1_text=Added+later\nint1_note=\n");
}

TEST_F(CReportFormTest, StatusOnlyFormCarriesTheStateAlone)
{
    BOOL statusOnly = TRUE;
    BOOL statesOnly = TRUE;
    m_report->SetStatusCode(20);
    // Both flags are set and the status-only one wins: the status travels under another key,
    // without any interpretation. The flag stays TRUE, which tells the caller what was built.
    EXPECT_EQ(m_report->BuildUploadForm(FALSE, 1, &statusOnly, &statesOnly),
        "study=1.2.3&qe_STAT=20");
    EXPECT_TRUE(statusOnly);
}

TEST_F(CReportFormTest, AFinalReportsTemplateFormHasNoStates)
{
    // The plain texts come from the rich ones when a form body is built.
    m_report->BuildUploadForm(FALSE, 0, nullptr, nullptr);
    // At 100 the form has neither a status nor an interpretation state. It sends each text as HTML
    // and as plain text, with a checksum of the plain one.
    m_report->SetStatusCode(100);
    const std::string impression = MakeTextChecksum("a b", 10);
    const std::string text = MakeTextChecksum("Lungs clear.", 10);
    EXPECT_EQ(m_report->BuildSimpleUploadForm(FALSE),
        "&impression_html=a+b&impression_checksum=" + UrlEncode(impression)
            + "&impression=a+b&int0_normality=ABNORMAL&int0_text_html=Lungs+clear."
              "&int0_text_checksum="
            + UrlEncode(text) + "&int0_text=Lungs+clear.&int0_note=");
    // Below final the status and the state are back, and the line form carries neither HTML nor
    // checksums. Only interpretation 0 is sent in both forms.
    m_report->SetStatusCode(50);
    EXPECT_EQ(m_report->BuildSimpleUploadForm(TRUE),
        "status=50\nimpression=a+b\nint0_statid=CREATED\nint0_normality=ABNORMAL\n"
        "int0_text=Lungs+clear.\nint0_note=\n");
}

TEST_F(CReportFormTest, ALegacyReportSendsItsTextsAndNoStatusKey)
{
    // Reading this older form marks the report as legacy and replaces the interpretations set up
    // by the fixture. The letter D stands for Viewed, sent below as state 20.
    ASSERT_TRUE(m_report->ParseServerReport("state=D\ntext=old+words\n", FALSE));
    ASSERT_TRUE(m_report->m_legacy);
    BOOL statusOnly = TRUE;
    BOOL statesOnly = TRUE;
    // Only the status is asked for, but the texts go along, empty ones included. Both flags are
    // therefore cleared, so the caller learns that this was a full upload.
    EXPECT_EQ(m_report->BuildUploadForm(FALSE, 1, &statusOnly, &statesOnly),
        "study=1.2.3&state=20&impr=&text=old+words&fig=");
    EXPECT_FALSE(statusOnly);
    EXPECT_FALSE(statesOnly);
}

TEST_F(CReportFormTest, DictationsGoWithSoundModes)
{
    const std::string wave = MakeWave(30);
    ASSERT_TRUE(m_report->StoreSoundFile(
        reinterpret_cast<const BYTE*>(wave.data()), wave.size(), 0));
    m_report->SetDictationUid("D0", 0);
    const std::string sound
        = "&int0_dictuid=D0&int0_sound="
        + UrlEncode(EncodeBinaryText(reinterpret_cast<const BYTE*>(wave.data()), wave.size()));
    struct Case {
        int mode;
        int unsent;
        bool sent;
    };
    // Mode 0 sends no sound, mode 1 only one with the unsent bit 16, mode 2 one without that bit
    // too.
    for (const Case& c : { Case { 0, 16, false }, Case { 1, 0, false }, Case { 1, 16, true },
             Case { 2, 0, true } }) {
        // Setting a mask only adds bits, so the 16 left by an earlier case must be cleared first.
        m_report->SetLocalChanged(0);
        m_report->SetLocalChanged(c.unsent);
        const std::string form = m_report->BuildUploadForm(FALSE, c.mode, nullptr, nullptr);
        EXPECT_EQ(form.find(sound) != std::string::npos, c.sent) << c.mode << " " << c.unsent;
    }
}

TEST_F(CReportFormTest, MultipartBodyEndsWithTheClosingBoundary)
{
    m_report->SetLocalChanged(16 | 64);
    const std::string wave = MakeWave(4);
    ASSERT_TRUE(m_report->StoreSoundFile(
        reinterpret_cast<const BYTE*>(wave.data()), wave.size(), 2));
    // Bit 16 marks the sound of index 2 as unsent. As the blank index 1 is skipped, it goes out as
    // int1_sound in report_1.wav.
    m_report->SetInterpretationChanged(2, 16);
    m_report->SetAuthor("Doe^Jane", 0);
    DWORD length = 0;
    BYTE* body = m_report->BuildMultipartUpload("B", &length);
    ASSERT_NE(body, nullptr);
    // The wave in the body contains zero bytes, so the string has to be built from the length and
    // not up to the first zero.
    const std::string text(reinterpret_cast<const char*>(body), length);
    // The body belongs to the caller and is released with free, not delete.
    std::free(body);
    // The closing boundary is 9 bytes long, so this position means that nothing follows it.
    EXPECT_EQ(text.rfind("\r\n--B--\r\n"), text.size() - 9);
    EXPECT_EQ(text.find("\r\n--B\r\nContent-Disposition: form-data; name=\"unlock\""), 0u);
    EXPECT_NE(text.find("name=\"int0_author\"\r\nContent-Type: text/plain\r\n\r\nDoe, Jane"),
        std::string::npos);
    EXPECT_NE(text.find("name=\"int1_text\"; filename=\"interpretation_1.txt\""),
        std::string::npos);
    EXPECT_NE(text.find("name=\"int1_sound\"; filename=\"report_1.wav\"\r\nContent-Type: "
                        "audio/wav\r\n\r\n"
            + wave),
        std::string::npos);
    EXPECT_EQ(text.find("int2_"), std::string::npos); // numbered by what is sent
}

// ---- Any bytes ----

TEST(ReportFuzzCorpusTest, SeedsReadAndWriteBack)
{
    for (const auto& path : fuzz::CorpusFiles("report")) {
        // The fuzz entry is run on each stored seed as an ordinary test; a failure prints the
        // seed's path.
        const std::vector<uint8_t> bytes = fuzz::ReadCorpusFile(path);
        EXPECT_EQ(fuzz::ReadReportTexts(bytes.data(), bytes.size()), 0) << path;
    }
}
