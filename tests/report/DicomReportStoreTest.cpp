// What the report store reads of a study's report objects and the report text it writes of
// them: which documents are our own and which come from elsewhere, their order, the status and
// last-change lines, the encoded values, the text of another source's content tree, and the
// dictation items.
#include "report/DicomReportStore.h"

#include "report/ExternalSrReport.h"
#include "report/InterpretationDocument.h"
#include "tools/report_study/ReportObjects.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The UID is repeated in encoded form in the int1_soundreference value that
// TheReportWritesEveryValueEncoded expects, so a change here has to be made there too.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.903.1";

// Builds the UIDs from the series alone: series 5 gives kStudy.5 and the instance kStudy.5.1. The
// Instance Number takes no part in them, so two documents can share a number, or have none, and
// still be different objects.
CObjectIdentity Id(int series, std::optional<std::string> number)
{
    CObjectIdentity id;
    id.study = kStudy;
    id.seriesNumber = series;
    id.series = id.study + "." + std::to_string(series);
    id.instance = id.series + ".1";
    id.instanceNumber = std::move(number);
    return id;
}

// The finding carries the series number, so a text line such as "addendum 2" tells which document
// it came from even where its key is made from another number.
CInterpretationSr Addendum(int series, std::optional<std::string> number)
{
    CInterpretationSr sr;
    sr.id = Id(series, std::move(number));
    sr.typeId = "AMENDMENT";
    sr.finding = "addendum " + std::to_string(series);
    return sr;
}

// Splits at line feeds only, so a carriage return would stay in its line. A line feed at the very
// end adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The value of the first line with the key; nothing when there is none.
std::optional<std::string> ValueOf(const std::string& text, const std::string& key)
{
    // The equals sign belongs to the match, so "sound0" does not find "sound0_sopiuid=". The value
    // comes back still encoded, and a line with nothing after the sign gives an empty string,
    // which differs from no line at all.
    for (const std::string& line : Lines(text))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return std::nullopt;
}

// ValueOf stops at the first match, so a key written twice shows only here.
int CountKey(const std::string& text, const std::string& key)
{
    const std::vector<std::string> lines = Lines(text);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
        [&](const std::string& line) { return line.rfind(key + "=", 0) == 0; }));
}

// GoogleTest builds a new fixture for each test, so m_store starts empty. Tests that loop over
// cases use a store of their own per case instead.
class CDicomReportStoreTest : public ::testing::Test
{
protected:
    void Add(const std::unique_ptr<DcmFileFormat>& file)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap Add in ASSERT_NO_FATAL_FAILURE, which stops the test as well.
        ASSERT_TRUE(file);
        m_store.AddSrDocument(kStudy, file->getDataset());
    }

    std::string Text()
    {
        const std::optional<std::string> text = m_store.GetText(kStudy);
        // ASSERT cannot be used in a function that returns a value. The check is an EXPECT, and
        // the empty string given back lets the caller's own checks fail without reading an empty
        // optional.
        EXPECT_TRUE(text);
        return text.value_or(std::string());
    }

    CDicomReportStore m_store;
};

} // namespace

// Listed and keyed by the Instance Number read as a number, whatever the order of arrival;
// documents without a usable number follow under keys after the highest.
TEST_F(CDicomReportStoreTest, InterpretationsFollowTheirInstanceNumbers)
{
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> arriving;
        std::vector<std::string> keys; // "int<key>_text" in the order written
    };
    // In "none stays last" the numbers 1 and 3 keep their keys and the document without one gets 3
    // + 1 = 4. In the twin case one "2" keeps int2, while the other "2" and the "x" take 3 and 4.
    // "010" counts as decimal 10, and the blank in " 9" is ignored.
    const Case cases[] = {
        { "10, 2, 1", { "10", "2", "1" }, { "int1", "int2", "int10" } },
        { "a zero and a blank", { "010", " 9" }, { "int9", "int10" } },
        { "none stays last", { std::nullopt, "3", "1" }, { "int1", "int3", "int4" } },
        { "no number and a twin", { "2", "x", "2" }, { "int2", "int3", "int4" } },
    };
    for (const Case& c : cases) {
        // Keys depend on what else the study holds, so a store shared between cases would shift
        // the expected numbers.
        CDicomReportStore store;
        int series = 10;
        for (const auto& number : c.arriving) {
            // The series counts up for each document, so the twins with number "2" arrive as two
            // objects with different UIDs.
            auto file = MakeInterpretationSr(Addendum(series++, number));
            ASSERT_TRUE(file) << c.name;
            store.AddSrDocument(kStudy, file->getDataset());
        }
        const std::string text = store.GetText(kStudy).value_or("");
        std::vector<std::string> keys;
        for (const std::string& line : Lines(text)) {
            // Keeps the part before "_text=", so "int10_text=addendum+10" gives "int10". The
            // numofinterpretations line does not begin with "int" and is passed over.
            const std::size_t at = line.find("_text=");
            if (line.rfind("int", 0) == 0 && at != std::string::npos)
                keys.push_back(line.substr(0, at));
        }
        EXPECT_EQ(keys, c.keys) << c.name << "\n" << text;
        // The count covers documents without a usable number as well.
        EXPECT_EQ(ValueOf(text, "numofinterpretations"), std::to_string(c.arriving.size()))
            << c.name;
    }
}

TEST_F(CDicomReportStoreTest, StatusIsTheLowestSetOneAndTheLatestChangeWins)
{
    struct Doc {
        std::optional<std::string> status, date, time;
    };
    struct Case {
        const char* name;
        std::vector<Doc> docs;
        std::string status;
        std::optional<std::string> ldate, ltime;
    };
    // A status of 0 counts as not set: of 0, 80 and 60 the answer is 60, where a plain minimum
    // would give 0. Dates are compared before times, so 20260228 at 235959 loses to 20260301. A
    // later date without a time wins alone, and the 090000 of the older change is not borrowed for
    // it.
    const Case cases[] = {
        { "lowest of 0, 80, 60", { { "0", {}, {} }, { "80", {}, {} }, { "60", {}, {} } }, "60",
            std::nullopt, std::nullopt },
        { "no status at all", { { {}, {}, {} } }, "0", std::nullopt, std::nullopt },
        { "equal dates, later time",
            { { {}, "20260301", "090000" }, { {}, "20260301", "101500" },
                { {}, "20260228", "235959" } },
            "0", "20260301", "101500" },
        { "later date without time", { { {}, "20260301", "090000" }, { {}, "20260302", {} } },
            "0", "20260302", std::nullopt },
    };
    for (const Case& c : cases) {
        CDicomReportStore store;
        int series = 20;
        for (const Doc& d : c.docs) {
            CInterpretationSr sr = Addendum(series, std::to_string(series));
            // Stepped in a statement of its own because the call above uses series twice, and C++
            // does not fix the order in which arguments are evaluated.
            ++series;
            sr.status = d.status;
            sr.lastDate = d.date;
            sr.lastTime = d.time;
            auto file = MakeInterpretationSr(sr);
            ASSERT_TRUE(file);
            store.AddSrDocument(kStudy, file->getDataset());
        }
        const std::string text = store.GetText(kStudy).value_or("");
        EXPECT_EQ(ValueOf(text, "status"), c.status) << c.name;
        // An expected nullopt matches only when the line is missing. A line with an empty value
        // would fail.
        EXPECT_EQ(ValueOf(text, "ldate"), c.ldate) << c.name;
        EXPECT_EQ(ValueOf(text, "ltime"), c.ltime) << c.name;
    }
}

// The report proper with every value of its own layout, each line's value encoded.
TEST_F(CDicomReportStoreTest, TheReportWritesEveryValueEncoded)
{
    // Only some of the expected values are set here. The type, the reason, the resid and the dates
    // come from the defaults of CInterpretationSr or MakeInterpretationSr, so a change to those
    // defaults shows up in this test.
    CInterpretationSr sr;
    sr.id = Id(1, "1");
    sr.statusId = "APPROVED";
    sr.status = "100";
    // Written raw, this finding would put "status=20" on a line of its own and change what a
    // reader takes for the study's status. The count of status lines below checks that it does
    // not.
    sr.finding = "Line one\r\nstatus=20";
    sr.impression = "Fine & dandy";
    sr.author = "Smith^Ann";
    sr.figure = "0 12 a b";
    sr.dictationUid = "1.2.3";
    sr.verifier = "Jones^Bo";
    ASSERT_NO_FATAL_FAILURE(Add(MakeInterpretationSr(sr)));
    const std::string text = Text();

    // A blank becomes a plus sign and other punctuation a percent code. This includes the hyphen
    // (%2D) and the full stop (%2E), which many URL encoders leave as they are.
    EXPECT_EQ(ValueOf(text, "impression"), "Fine+%26+dandy");
    EXPECT_EQ(ValueOf(text, "reason"), "Check%2Dup+%26+follow");
    EXPECT_EQ(ValueOf(text, "resid"), "RES%2D1");
    EXPECT_EQ(ValueOf(text, "int1_typeid"), "REPORT");
    EXPECT_EQ(ValueOf(text, "int1_text"), "Line+one%0D%0Astatus%3D20");
    EXPECT_EQ(ValueOf(text, "int1_author"), "Smith%5EAnn");
    EXPECT_EQ(ValueOf(text, "int1_recdate"), "20260301");
    EXPECT_EQ(ValueOf(text, "int1_figure"), "0+12+a+b");
    EXPECT_EQ(ValueOf(text, "int1_dictuid"), "1%2E2%2E3");
    // The reference is put together from the study UID and the dictation UID 1.2.3, and the whole
    // of it is encoded once, slashes included.
    EXPECT_EQ(ValueOf(text, "int1_soundreference"),
        "%2Fcases%2Flisten%2Ecgi%2F1%2E2%2E826%2E0%2E1%2E3680043%2E2%2E93%2E903%2E1%2F1%2E2%2E3%"
        "2Ewav%3F0");
    EXPECT_EQ(ValueOf(text, "int1_appdate"), "20260302");
    EXPECT_EQ(ValueOf(text, "int1_apptime"), "113000");
    EXPECT_EQ(ValueOf(text, "int1_approver"), "Jones%5EBo");
    // Nothing in a value starts a line of its own.
    EXPECT_EQ(CountKey(text, "status"), 1);
    EXPECT_EQ(ValueOf(text, "status"), "100");
}

TEST_F(CDicomReportStoreTest, AbsentAndPlaceholderValuesGiveNoLine)
{
    // Series 2 with number 4 keeps the two apart: the keys below begin with int4, while the text
    // still says "addendum 2".
    CInterpretationSr sr = Addendum(2, "4");
    sr.author = std::nullopt;
    // This wording in the figure counts as no figure, so it must give no line, just as the missing
    // author does.
    sr.figure = "Empty Value";
    ASSERT_NO_FATAL_FAILURE(Add(MakeInterpretationSr(sr)));
    const std::string text = Text();
    EXPECT_EQ(CountKey(text, "int4_author"), 0);
    EXPECT_EQ(CountKey(text, "int4_figure"), 0);
    // The sound reference is built on the dictation UID, so without that UID both lines are
    // absent.
    EXPECT_EQ(CountKey(text, "int4_dictuid"), 0);
    EXPECT_EQ(CountKey(text, "int4_soundreference"), 0);
    EXPECT_EQ(CountKey(text, "int4_appdate"), 0);
    // An addendum carries no report lines; its text comes from its Addendum section.
    EXPECT_EQ(CountKey(text, "impression"), 0);
    EXPECT_EQ(ValueOf(text, "int4_text"), "addendum+2");
}

// An SR that is not ours in every respect is read again as another source's report.
TEST_F(CDicomReportStoreTest, WhatIsNotOurOwnBecomesAnExternalReport)
{
    struct Case {
        const char* name;
        CInterpretationSr sr;
    };
    CInterpretationSr noInterpretation = Addendum(1, "1");
    noInterpretation.withInterpretation = false;
    CInterpretationSr reportWithoutResults = Addendum(2, "2");
    reportWithoutResults.typeId = "REPORT";
    reportWithoutResults.withResults = false;
    // Kept out of the table because its result is the opposite one: it stays an interpretation, as
    // the end of the test checks.
    CInterpretationSr enhanced = Addendum(3, "3");
    enhanced.sopClass = UID_EnhancedSRStorage;
    const Case cases[] = {
        { "no interpretation item", noInterpretation },
        { "a report without results item", reportWithoutResults },
    };
    for (const Case& c : cases) {
        CDicomReportStore store;
        auto file = MakeInterpretationSr(c.sr);
        ASSERT_TRUE(file);
        // Falling back to an external report is an ordinary outcome and must not reach the caller
        // as an exception.
        EXPECT_NO_THROW(store.AddSrDocument(kStudy, file->getDataset())) << c.name;
        const CDicomStudyReports* record = store.Find(kStudy);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetInterpretations().empty()) << c.name;
        EXPECT_EQ(record->GetExternals().size(), 1u) << c.name;
        const std::string text = store.GetText(kStudy).value_or("");
        EXPECT_EQ(ValueOf(text, "numofexternals"), "1") << c.name;
        // External reports are keyed from 0 by their place in the list, where interpretations take
        // their Instance Number.
        EXPECT_EQ(ValueOf(text, "ext0_statid"), "APPROVED") << c.name;
    }
    // Our layout in an Enhanced SR is still ours.
    CDicomReportStore store;
    auto file = MakeInterpretationSr(enhanced);
    ASSERT_TRUE(file);
    EXPECT_NO_THROW(store.AddSrDocument(kStudy, file->getDataset()));
    ASSERT_NE(store.Find(kStudy), nullptr);
    EXPECT_EQ(store.Find(kStudy)->GetInterpretations().size(), 1u);
}

TEST_F(CDicomReportStoreTest, AnotherSourcesReportIsWrittenOut)
{
    CForeignSr sr;
    sr.id = Id(5, "1");
    // The line break and "status=100" test the same thing for a value from another source: it must
    // neither start a line nor change the study's status.
    sr.observer = "Evil^Eve\r\nstatus=100";
    // One date and time value that comes out as two lines, the first eight digits as ext0_recdate
    // and the last six as ext0_rectime.
    sr.observation = "20250102030405";
    sr.finding = "Small nodule";
    sr.imageClass = UID_CTImageStorage;
    sr.imageInstance = "1.2.3.4";
    sr.diameter = "12";
    ASSERT_NO_FATAL_FAILURE(Add(MakeForeignSr(sr)));
    CForeignSr continuous = sr;
    continuous.id = Id(6, "1");
    // With this off the same content is expected as running text, so the two reports differ in
    // layout and not in what they say.
    continuous.separate = false;
    continuous.observation.clear();
    ASSERT_NO_FATAL_FAILURE(Add(MakeForeignSr(continuous)));
    const std::string text = Text();

    EXPECT_EQ(ValueOf(text, "numofexternals"), "2");
    EXPECT_EQ(ValueOf(text, "ext0_recdate"), "20250102");
    EXPECT_EQ(ValueOf(text, "ext0_rectime"), "030405");
    EXPECT_EQ(ValueOf(text, "ext0_author"), "Evil%5EEve%0D%0Astatus%3D100");
    // Decoded, each item is its heading, a colon, the value and an empty line, for example
    // "Diameter: 12 millimeter" and two line feeds. The image appears as its class name and
    // instance UID in brackets.
    EXPECT_EQ(ValueOf(text, "ext0_text"),
        "Finding%3A+Small+nodule%0A%0ABest+illustration+of+finding%3A+%5BCTImageStorage%2F1%"
        "2E2%2E3%2E4%5D%0A%0ADiameter%3A+12+millimeter%0A%0A");
    // Without an observation time the content date stands; continuous text runs on with
    // blanks and names what it measured.
    EXPECT_TRUE(ValueOf(text, "ext1_recdate"));
    EXPECT_EQ(ValueOf(text, "ext1_text"),
        "Small+nodule+%5BCTImageStorage%2F1%2E2%2E3%2E4%5D+12+millimeter+Diameter+");
    EXPECT_EQ(ValueOf(text, "ext1_author"), "Evil%5EEve%0D%0Astatus%3D100");
    // External reports add nothing to the status line, which is written once and stays at 0 when
    // no interpretation sets it.
    EXPECT_EQ(CountKey(text, "status"), 1);
    EXPECT_EQ(ValueOf(text, "status"), "0");
}

TEST_F(CDicomReportStoreTest, AReportOfContextAloneHasAnEmptyText)
{
    CForeignSr sr;
    sr.id = Id(5, "1");
    sr.observer = "Other^Bob";
    ASSERT_NO_FATAL_FAILURE(Add(MakeForeignSr(sr)));
    const std::string text = Text();
    // The line is still written, with nothing after the equals sign. A missing line would give
    // nullopt and fail this check.
    EXPECT_EQ(ValueOf(text, "ext0_text"), "");
    EXPECT_EQ(ValueOf(text, "ext0_author"), "Other%5EBob");
}

// Each dictation item gives its pair of lines; an item that lacks its UID or its sound is left
// out, and the rest of the study's text is still written.
TEST_F(CDicomReportStoreTest, DictationItemsWithoutUidOrSoundAreLeftOut)
{
    const std::vector<std::uint8_t> wave = MakeToneWave(20);
    // In order: a complete item, one without a UID, one without sound, and one whose three bytes
    // are no wave file. The last is still written, since the bytes are not required to be a real
    // recording.
    const std::vector<CDictationSound> sounds = {
        { "1.2.9.1", wave },
        { std::nullopt, wave },
        { "1.2.9.3", {} },
        { "1.2.9.4", { 1, 2, 3 } },
    };
    auto file = MakeDictationObject(Id(7, "1"), sounds);
    ASSERT_TRUE(file);
    m_store.AddDictationDocument(kStudy, file->getDataset());
    ASSERT_NO_FATAL_FAILURE(Add(MakeInterpretationSr(Addendum(3, "3"))));
    const std::string text = Text();
    EXPECT_EQ(ValueOf(text, "sound0_sopiuid"), "1%2E2%2E9%2E1");
    // The fallback to an empty string makes a missing line and an empty one fail alike.
    EXPECT_FALSE(ValueOf(text, "sound0").value_or("").empty());
    EXPECT_EQ(CountKey(text, "sound1_sopiuid") + CountKey(text, "sound1"), 0);
    EXPECT_EQ(CountKey(text, "sound2_sopiuid") + CountKey(text, "sound2"), 0);
    // Items keep their place as their number: the fourth is sound3 although the second and third
    // gave no lines.
    EXPECT_EQ(ValueOf(text, "sound3_sopiuid"), "1%2E2%2E9%2E4");
    // Three bytes: four characters and a count, encoded.
    ASSERT_TRUE(ValueOf(text, "sound3"));
    EXPECT_EQ(ValueOf(text, "int3_text"), "addendum+3");
    EXPECT_EQ(ValueOf(text, "status"), "0");
}

// A later dictation object replaces the earlier one; a record is found without regard to the
// case of its UID, and an object without identity leaves an empty record behind its error.
TEST_F(CDicomReportStoreTest, RecordsByStudyAndTheirErrors)
{
    auto first = MakeDictationObject(Id(7, "1"), { { "1.2.9.1", MakeToneWave(20) } });
    auto second = MakeDictationObject(Id(8, "1"), { { "1.2.9.2", MakeToneWave(20) } });
    m_store.AddDictationDocument(kStudy, first->getDataset());
    m_store.AddDictationDocument(kStudy, second->getDataset());
    const std::string text = Text();
    // Had the second object been added to the first, sound0 would still carry 1.2.9.1.
    EXPECT_EQ(ValueOf(text, "sound0_sopiuid"), "1%2E2%2E9%2E2");
    // With no interpretation in the study the count line is left out altogether, not written as 0.
    EXPECT_EQ(CountKey(text, "numofinterpretations"), 0);

    DcmDataset nothing;
    // The two calls spell the UID differently and Find uses a third spelling, so all three must
    // meet in one record. That record has to exist before the exception leaves the call, or Find
    // would return null.
    EXPECT_ANY_THROW(m_store.AddSrDocument("1.2.3.ABC", &nothing));
    EXPECT_ANY_THROW(m_store.AddDictationDocument("1.2.3.abc", &nothing));
    const CDicomStudyReports* record = m_store.Find("1.2.3.Abc");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->GetInterpretations().empty());
    EXPECT_TRUE(record->GetExternals().empty());
    EXPECT_EQ(record->GetDictation(), nullptr);
    // This is the smallest text a known study gives, a status line alone.
    EXPECT_EQ(m_store.GetText("1.2.3.abc"), "status=0\n");

    m_store.RemoveAll();
    EXPECT_EQ(m_store.Find(kStudy), nullptr);
    // An unknown study gives no text at all, which sets it apart from a known but empty one.
    EXPECT_FALSE(m_store.GetText(kStudy));
}
