/*
 * Files image records into a study and checks how it groups, orders, cuts, joins and describes
 * them. Slice makes a record, File puts it into the study, which finds or adds the series group,
 * and Layout reads the result back as instance numbers per group. Later tests tear groups and
 * studies down while other threads or windows still hold on to them, or read and write one study
 * from several threads. Application-wide state, such as the study panels and the loading count, is
 * shared between the tests, so a test that registers its own objects there has to take them out
 * again.
 */
#include "tests/data/DcvTestRecords.h"

#include "app/AppCards.h"
#include "app/AppModality.h"
#include "app/AppStudyDoc.h"
#include "data/DicomDoc.h"
#include "data/DicomIdentity.h"
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

using dcvtest::File;
using dcvtest::Layout;
using dcvtest::Slice;
using Groups = std::vector<std::vector<int>>;

namespace
{

// Google Test builds a new object of this class for every test, so each test starts with an empty
// study. It is attached without a document; the test that needs a document makes its own study.
class CDcvStudyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
    }

    // One series per entry, each with the given instance numbers; positions descend in z.
    void MakeSeries(const std::vector<std::vector<int>>& series)
    {
        // Series are numbered from 1, and the number is used for the UID as well. Instance 3 lies
        // at z = -15, so descending z is the same order as ascending instance, and sorting by
        // position leaves a series in its normal order.
        int n = 0;
        for (const auto& instances : series) {
            ++n;
            for (int instance : instances)
                File(study,
                    Slice("1.2.3." + std::to_string(n), std::to_string(n), instance,
                        -instance * 5.0));
        }
    }

    CDcvStudy study;
};

// An image record of a CT study fed in shuffled order: a scout with four slices in series 1
// and two series that share number 2.
TEST_F(CDcvStudyTest, ShuffledSeriesComeOutGroupedAndOrdered)
{
    // The indices used by the shuffle below: 0 to 3 are slices 2 to 5 of series 1, 4 is the scout,
    // and from 5 on the late and early series alternate (5 late 1, 6 early 1, 7 late 2 and so on).
    std::vector<CImageRecord> records;
    for (int i = 2; i <= 5; ++i)
        records.push_back(Slice("1.2.3.1", "1", i, -i * 5.0));
    CImageRecord scout = Slice("1.2.3.1", "1", 1);
    scout.imageType = "ORIGINAL\\PRIMARY\\LOCALIZER";
    scout.imageOrientation = { 1, 0, 0, 0, 0, -1 }; // coronal, across the axial slices
    records.push_back(scout);
    for (int i = 1; i <= 3; ++i) {
        CImageRecord late = Slice("1.2.3.9", "2", i);
        late.seriesTime = "110000";
        records.push_back(late);
        CImageRecord early = Slice("1.2.3.8", "2", i);
        early.seriesTime = "090000";
        records.push_back(early);
    }
    // Each index appears once. An image of the late series comes first, so the order of the two
    // series numbered 2 cannot come from their arrival; the series time has to decide it.
    const int order[] = { 7, 3, 0, 9, 5, 10, 1, 8, 4, 2, 6 };
    int load = 0;
    for (int index : order)
        ASSERT_NE(File(study, records[index], ++load), nullptr);

    EXPECT_EQ(Layout(study), (Groups { { 1, 2, 3, 4, 5 }, { 1, 2, 3 }, { 1, 2, 3 } }));
    EXPECT_EQ(study.GetGroup(1)->GetSeriesUid(), "1.2.3.8");
    EXPECT_EQ(study.GetGroup(2)->GetSeriesUid(), "1.2.3.9");
    EXPECT_TRUE(study.GetGroup(0)->GetImage(0)->ShowsLocalizerLines());

    // Filing leaves the scout in its series, first by instance number. Only this call moves it
    // into a group of its own in front, with the same series UID but without the mark that would
    // let it be joined again.
    study.GetGroup(0)->FindLocalizers();
    EXPECT_EQ(Layout(study), (Groups { { 1 }, { 2, 3, 4, 5 }, { 1, 2, 3 }, { 1, 2, 3 } }));
    EXPECT_FALSE(study.GetGroup(0)->IsJoinable());
    EXPECT_EQ(study.GetGroup(0)->GetSeriesUid(), "1.2.3.1");
}

TEST_F(CDcvStudyTest, SeriesCommands)
{
    struct Step {
        enum Kind { Cut, Join, JoinBack, Sort, Reverse, CutSmall } kind;
        int group;
        // Only Cut reads this value. The limit for CutSmall is the constant 3 in the loop below.
        int count;
    };
    struct Case {
        const char* name;
        Groups start;
        std::vector<Step> steps;
        Groups expected;
        // One mark per resulting group. A mark says that the group may be joined with the one
        // after it, so a cut sets it on the front part.
        std::vector<bool> joinable;
    };
    // A cut inside an already cut group must keep the older mark. In the case with two cuts, 1 to
    // 5 becomes {1,2,3}{4,5} and then {1}{2,3}{4,5}; two joins from group 0 give {1,2,3}{4,5} and
    // then the full series. Joining backwards looks at the mark of the group in front. Cutting
    // small groups splits {1,2,3} into singles that are marked up to the last, and leaves the
    // group of four alone.
    const std::vector<Case> cases = {
        { "cut at 0 changes nothing", { { 1, 2, 3 } }, { { Step::Cut, 0, 0 } }, { { 1, 2, 3 } },
            { false } },
        { "cut at the count changes nothing", { { 1, 2, 3 } }, { { Step::Cut, 0, 3 } },
            { { 1, 2, 3 } }, { false } },
        { "cut keeps the front part in front", { { 1, 2, 3, 4, 5 } }, { { Step::Cut, 0, 2 } },
            { { 1, 2 }, { 3, 4, 5 } }, { true, false } },
        { "cut then join forwards", { { 1, 2, 3, 4, 5 } },
            { { Step::Cut, 0, 2 }, { Step::Join, 0, 0 } }, { { 1, 2, 3, 4, 5 } }, { false } },
        { "cut then join backwards", { { 1, 2, 3, 4, 5 } },
            { { Step::Cut, 0, 2 }, { Step::JoinBack, 1, 0 } }, { { 1, 2, 3, 4, 5 } }, { false } },
        { "two cuts joined back in order", { { 1, 2, 3, 4, 5 } },
            { { Step::Cut, 0, 3 }, { Step::Cut, 0, 1 }, { Step::Join, 0, 0 },
                { Step::Join, 0, 0 } },
            { { 1, 2, 3, 4, 5 } }, { false } },
        { "join without the mark leaves both", { { 1, 2 }, { 1, 2, 3 } }, { { Step::Join, 0, 0 } },
            { { 1, 2 }, { 1, 2, 3 } }, { false, false } },
        { "join backwards without the partner's mark", { { 1, 2 }, { 1, 2, 3 } },
            { { Step::JoinBack, 1, 0 } }, { { 1, 2 }, { 1, 2, 3 } }, { false, false } },
        { "join forwards from the last group", { { 1, 2 } },
            { { Step::Cut, 0, 1 }, { Step::Join, 1, 0 } }, { { 1 }, { 2 } }, { true, false } },
        { "cut small groups of at most 3", { { 1, 2, 3 }, { 1 }, { 1, 2, 3, 4 } },
            { { Step::CutSmall, 0, 3 } }, { { 1 }, { 2 }, { 3 }, { 1 }, { 1, 2, 3, 4 } },
            { true, true, false, false, false } },
        { "reverse of one image", { { 1 } }, { { Step::Reverse, 0, 0 } }, { { 1 } }, { false } },
        { "reverse", { { 1, 2, 3 } }, { { Step::Reverse, 0, 0 } }, { { 3, 2, 1 } }, { false } },
        { "sort by position: descending z", { { 3, 1, 2 } },
            { { Step::Reverse, 0, 0 }, { Step::Sort, 0, 0 } }, { { 1, 2, 3 } }, { false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own study, so marks and groups left by one case do not reach the
        // next.
        CDcvStudy s;
        s.Attach(nullptr, "k");
        int n = 0;
        for (const auto& instances : c.start) {
            ++n;
            for (int instance : instances)
                File(s,
                    Slice("1.2.3." + std::to_string(n), std::to_string(n), instance,
                        -instance * 5.0));
        }
        for (const Step& step : c.steps) {
            // The group is looked up again for every step, because cuts and joins shift the
            // indices and a join removes a group, so a pointer from an earlier step may no longer
            // be valid.
            CDcvGroup* group = s.GetGroup(step.group);
            ASSERT_NE(group, nullptr);
            switch (step.kind) {
            case Step::Cut:
                s.CutGroup(group, step.count, TRUE);
                break;
            case Step::Join:
                s.JoinGroup(group, FALSE);
                break;
            case Step::JoinBack:
                s.JoinGroup(group, TRUE);
                break;
            case Step::Sort:
                EXPECT_EQ(s.SortGroup(group), 1);
                break;
            case Step::Reverse:
                group->ReverseOrder();
                break;
            case Step::CutSmall:
                s.CutSmallGroups(3);
                break;
            }
        }
        EXPECT_EQ(Layout(s), c.expected);
        std::vector<bool> marks;
        for (CDcvGroup* group : s.GetGroups()) {
            marks.push_back(group->IsJoinable() != FALSE);
            // Images that moved to another group must point back to that group and not to the one
            // they came from.
            for (CDcvImage* image : group->GetImages())
                EXPECT_EQ(image->GetGroup(), group);
        }
        EXPECT_EQ(marks, c.joinable);
    }
}

// All three axes sort downwards. Image 3 has the highest z (20); the other four share z = 10,
// where 4 leads with y = 5, then 5 with x = 7. Images 1 and 2 are equal in everything and keep the
// order they were filed in, so the sort has to be stable.
TEST_F(CDcvStudyTest, SortKeepsEqualPositionsInOrderAndUsesYThenX)
{
    CImageRecord a = Slice("1.2.3.1", "1", 1, 10);
    CImageRecord b = Slice("1.2.3.1", "1", 2, 10);
    CImageRecord c = Slice("1.2.3.1", "1", 3, 20);
    CImageRecord d = Slice("1.2.3.1", "1", 4, 10);
    d.imagePosition = { 0, 5, 10 };
    CImageRecord e = Slice("1.2.3.1", "1", 5, 10);
    e.imagePosition = { 7, 0, 10 };
    for (const CImageRecord* r : { &a, &b, &c, &d, &e })
        File(study, *r);
    EXPECT_EQ(study.SortGroup(study.GetGroup(0)), 1);
    EXPECT_EQ(Layout(study), (Groups { { 3, 4, 5, 1, 2 } }));
    EXPECT_EQ(study.SortGroup(nullptr), 0);
}

TEST_F(CDcvStudyTest, SeriesNumbersAndUidsDecideGroupOrder)
{
    struct Case {
        const char* uid;
        const char* numberText; // null: none in the file
        int number;
        const char* seriesTime;
    };
    // The number text is read as hexadecimal, while the integer field is taken as it is. The
    // series without a text therefore has number 12 and sorts before text "10", which counts as
    // 16, although both it and series 1.2.6 show the text "12". Equal numbers are settled by
    // series time and then by UID.
    const Case cases[] = {
        { "1.2.5", "10", 0, "100000" }, // text 10 reads as 16
        { "1.2.4", "9", 0, "100000" }, // 9
        { "1.2.7", nullptr, 12, "100000" }, // no text: the integer, written "%d"
        { "1.2.3", "9", 0, "090000" }, // 9, earlier: before 1.2.4
        { "1.2.2", "9", 0, "100000" }, // 9, same time, smaller UID: before 1.2.4
        { "1.2.6", "12", 0, "100000" }, // text 12 reads as 18
    };
    for (const Case& c : cases) {
        CImageRecord r = Slice(c.uid, c.numberText ? c.numberText : "", 1);
        r.seriesNumber = c.number;
        r.seriesTime = c.seriesTime;
        File(study, r);
    }
    std::vector<std::string> uids;
    std::vector<std::string> texts;
    std::vector<int> numbers;
    for (CDcvGroup* group : study.GetGroups()) {
        uids.push_back(group->GetSeriesUid());
        texts.push_back(group->GetSeriesNumberText());
        numbers.push_back(group->GetSeriesNumber());
    }
    EXPECT_EQ(
        uids, (std::vector<std::string> { "1.2.3", "1.2.2", "1.2.4", "1.2.7", "1.2.5", "1.2.6" }));
    EXPECT_EQ(texts, (std::vector<std::string> { "9", "9", "9", "12", "10", "12" }));
    EXPECT_EQ(numbers, (std::vector<int> { 9, 9, 9, 12, 16, 18 }));
    // The creation ordinal keeps the order in which the series first arrived, whatever place the
    // group is sorted to: 1.2.5 was filed first and has ordinal 0, although it ends up fifth.
    for (int i = 0; i < study.GetGroupCount(); ++i)
        EXPECT_EQ(study.GetGroup(i)->GetCreationOrdinal(),
            std::string("1.2.5") == uids[i]       ? 0
                : std::string("1.2.4") == uids[i] ? 1
                : std::string("1.2.7") == uids[i] ? 2
                : std::string("1.2.3") == uids[i] ? 3
                : std::string("1.2.2") == uids[i] ? 4
                                                  : 5);

    // A second image of a known series goes to its group.
    CImageRecord again = Slice("1.2.4", "9", 2);
    // Index 2 is series 1.2.4 after sorting. A known series must return this very group, and the
    // count must stay at six.
    CDcvGroup* before = study.GetGroup(2);
    EXPECT_EQ(study.FindOrAddGroup(&again), before);
    EXPECT_EQ(study.GetGroupCount(), 6);
    EXPECT_TRUE(study.HasUid("1.2.4"));
}

TEST_F(CDcvStudyTest, ImagesOfAGroupFollowInstanceThenUidThenFrame)
{
    CImageRecord r3 = Slice("1.2.3.1", "1", 3);
    CImageRecord r1 = Slice("1.2.3.1", "1", 1);
    CImageRecord r2 = Slice("1.2.3.1", "1", 2);
    File(study, r3);
    File(study, r1);
    File(study, r2);
    EXPECT_EQ(Layout(study), (Groups { { 1, 2, 3 } }));

    // Two frames of one multi-frame object: same instance and UID, ordered by frame number.
    CDcvStudy frames;
    frames.Attach(nullptr, "f");
    CImageRecord multi = Slice("1.2.3.2", "2", 7);
    CDcvGroup* group = frames.FindOrAddGroup(&multi);
    // Frame 2 is added before frame 1. Instance and UID are the same for both, so only the frame
    // number can put them in order.
    group->AddImage("img", 1, 2, 0, 0, &multi, FALSE);
    group->AddImage("img", 1, 1, 0, 0, &multi, FALSE);
    ASSERT_EQ(group->GetImageCount(), 2);
    EXPECT_EQ(group->GetImage(0)->GetFrameNumber(), 1);
    EXPECT_EQ(group->GetImage(1)->GetFrameNumber(), 2);
    EXPECT_EQ(group->GetImage(1)->GetImageID(), "img_2");
    EXPECT_EQ(group->GetImage(0)->GetPositionText(), "2/7");
}

TEST_F(CDcvStudyTest, HeaderTextsFollowTheLatestRecord)
{
    CImageRecord first = Slice("1.2.3.1", "1", 1);
    first.accessionNumber = "ACC1";
    first.patientId = "P1";
    first.referringPhysicianName = "Who^Doctor";
    first.patientBirthDate = "19700102";
    File(study, first);
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kAccessionNumber), "ACC1");
    EXPECT_FALSE(study.GetHeaderText(CDcvStudy::kReferringPhysician).empty());
    EXPECT_FALSE(study.GetHeaderText(CDcvStudy::kBirthDate).empty());

    CImageRecord second = Slice("1.2.3.1", "1", 2);
    // A value of blanks counts as empty. It also replaces the earlier text: the header shows the
    // latest record as a whole, so the physician, absent from this record, disappears as well
    // instead of staying from the first one.
    second.accessionNumber = " \t";
    second.patientId = "P1";
    File(study, second);
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kAccessionNumber), "");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kPatientId), "P1");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kReferringPhysician), "");
}

TEST_F(CDcvStudyTest, DistinctListsAndTitle)
{
    CDcvStudy empty;
    EXPECT_EQ(empty.GetTitle(), "[Name] - [Date] - [Modality]");

    // Trailing blanks are removed before names are compared, so the same name without them is a
    // duplicate. The result tells whether the list has grown; a null name adds nothing.
    EXPECT_TRUE(study.AddPatientName("Doe, Jane  "));
    EXPECT_FALSE(study.AddPatientName("Doe, Jane"));
    EXPECT_TRUE(study.AddPatientName("Roe, Ann"));
    EXPECT_FALSE(study.AddPatientName(nullptr));
    EXPECT_EQ(study.GetPatientNames(), "Doe, Jane; Roe, Ann");

    EXPECT_TRUE(study.AddStudyDate("20240131", "Jan 31, 2024"));
    EXPECT_FALSE(study.AddStudyDate("20240131", "Jan 31, 2024"));
    EXPECT_TRUE(study.AddStudyDate("20240201", "Feb 01, 2024"));
    // Without a display text the date is refused, even though its raw form is new.
    EXPECT_FALSE(study.AddStudyDate("x", nullptr));
    EXPECT_EQ(study.GetFirstRawStudyDate(), "20240131");
    EXPECT_EQ(study.GetStudyDates(), "Jan 31, 2024; Feb 01, 2024");

    EXPECT_TRUE(study.AddModality("MR"));
    EXPECT_TRUE(study.AddModality("CT"));
    EXPECT_FALSE(study.AddModality("MR"));
    EXPECT_EQ(study.GetFirstModality(), "MR");
    // The settings follow the modality that was added first, MR, and not the last one.
    EXPECT_EQ(study.GetModalitySettings(), CAppModality::ModalityIndex("MR"));
    EXPECT_EQ(study.GetTitle(), "Doe, Jane; Roe, Ann - Jan 31, 2024 - MR; CT");

    // With the lists empty again, each part of the title falls back to its placeholder, as in a
    // new study.
    study.ClearPatientNames();
    study.ClearStudyDates();
    study.ClearModalities();
    EXPECT_EQ(study.GetTitle(), "[Name] - [Date] - [Modality]");
}

// The images of a study arrive in whatever order the server answers them: the joined
// modalities follow the images' places (series, then load number), the descriptor's own code
// first, and an image without a modality (one that failed) adds no entry.
TEST_F(CDcvStudyTest, ModalitiesFollowTheImagesPlacesWhateverOrderTheyCameIn)
{
    struct Arrival {
        const char* code;
        int series, load;
    };
    // MR occurs at two places. In the order 3, 2, 1, 0 it arrives first with the later place (3,
    // 4), behind OT at (2, 2), and must move to the front when the image at (1, 1) comes in; a
    // duplicate that was simply dropped would leave "OT; MR".
    const Arrival images[] = { { "MR", 1, 1 }, { "OT", 2, 2 }, { "", 3, 3 }, { "MR", 3, 4 } };
    const std::vector<std::vector<int>> orders
        = { { 0, 1, 2, 3 }, { 1, 0, 3, 2 }, { 3, 2, 1, 0 }, { 2, 3, 0, 1 } };
    for (const std::vector<int>& order : orders) {
        CDcvStudy arriving;
        for (int i : order)
            arriving.AddModality(
                images[i].code, CDcvStudy::ModalityPlace(images[i].series, images[i].load));
        EXPECT_EQ(arriving.GetModalities(), "MR; OT") << order[0] << order[1] << order[2];
    }
    CDcvStudy described;
    described.AddModality("OT", CDcvStudy::ModalityPlace(1, 1));
    // Without a place the code counts as the descriptor's own and goes in front, although it was
    // added second.
    described.AddModality("CT");
    EXPECT_EQ(described.GetModalities(), "CT; OT");
    EXPECT_FALSE(described.AddModality(""));
    EXPECT_EQ(described.GetTitle(), "[Name] - [Date] - CT; OT");
}

TEST_F(CDcvStudyTest, RadiologistsStayParallel)
{
    // Entries are separated by '|', trimmed, and dropped when blank. Raw entries and display names
    // share their index, so dropping a blank from only one of the lists would attach names to the
    // wrong person.
    study.SetRadiologists(" Doe^John |  | Roe^Ann^B|");
    ASSERT_EQ(study.GetRadiologists(), (std::vector<std::string> { "Doe^John", "Roe^Ann^B" }));
    std::vector<std::string> names = study.GetRadiologistNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(study.GetRadiologistEntry(names[1]), "Roe^Ann^B");
    EXPECT_EQ(study.GetRadiologistEntry("nobody"), "");
}

TEST_F(CDcvStudyTest, FindImageByReference)
{
    File(study, Slice("1.2.3.1", "1", 1));
    CDcvImage* second = File(study, Slice("1.2.3.1", "1", 2));
    struct Case {
        const char* text;
        bool found;
    };
    // The reference is an image UID, '_' and the frame number. The part after the first '.' is
    // tried first, then the whole text. The first image of the series is in the study too, so a
    // match has to be exact to return the second one.
    const Case cases[] = {
        { "anything.1.2.3.1.2_1", true }, // after the first '.'
        // The key "2.3.1.2_1" finds nothing: the whole text, a bare UID reference, does.
        { "1.2.3.1.2_1", true },
        { "1.2.3.1.2_2", false }, // frame 2 does not exist either way
        { "x.1.2.3.1.2_2", false }, // frame 2 does not exist
        { "nodot", false }, { "prefix.", false }, // nothing after the '.': compared whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CDcvImage* image = study.FindImageByRef(c.text);
        EXPECT_EQ(image != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(image, second);
        }
    }
    EXPECT_EQ(study.FindImageByRef(nullptr), nullptr);
}

TEST_F(CDcvStudyTest, NewUidsLieUnderTheRoot)
{
    std::string a = CDcvStudy::CreateNewUid();
    std::string b = CDcvStudy::CreateNewUid();
    EXPECT_EQ(a.rfind("1.2.826.0.1.3680043.2.93.4.", 0), 0u);
    EXPECT_NE(a, b);
    // Made by the system's own generator: the same parts as its UIDs under that root, with
    // this machine and process where that generator puts them.
    char buffer[kMaxUidLength + 1];
    // The root is passed without its final '.', and the buffer has one byte more than the longest
    // UID for the closing zero.
    const std::string ours = GenerateUniqueIdentifier(buffer, "1.2.826.0.1.3680043.2.93.4");
    auto parts = [](const std::string& uid) {
        std::vector<std::string> split;
        std::stringstream in(uid);
        for (std::string part; std::getline(in, part, '.');)
            split.push_back(part);
        return split;
    };
    const std::vector<std::string> made = parts(a);
    const std::vector<std::string> expected = parts(ours);
    ASSERT_EQ(made.size(), expected.size()) << a << " / " << ours;
    // The last two parts differ from one call to the next, so they are left out of the comparison.
    // The sizes are asserted equal above because this form of std::equal does not check the length
    // of the second range.
    EXPECT_TRUE(std::equal(made.begin(), made.end() - 2, expected.begin())) << a << " / " << ours;
}

TEST_F(CDcvStudyTest, MoveTellsTheStudyPanelsUnlessLoading)
{
    CStudyPanel first;
    CStudyPanel second;
    CStudyPanel further;
    // The panels live on this test's stack while the application state points to them, so they
    // have to be taken out again at the end.
    AppCards().m_pStudyPanels[0] = &first;
    AppCards().m_pStudyPanels[1] = &second;
    AppCards().m_furtherStudyPanels = { &further };
    MakeSeries({ { 1, 2, 3 } });
    CDcvGroup* source = study.GetGroup(0);

    AppStudyDoc().m_loadingCount = 1;
    // The new group takes the front part and source keeps the rest: {1} is new and source holds
    // {2,3}, now at index 1.
    study.CutGroup(source, 1, TRUE);
    // While a study loads the panels are not told: none shows a series.
    for (CStudyPanel* panel : { &first, &second, &further })
        EXPECT_TRUE(panel->GetItems().empty());

    AppStudyDoc().m_loadingCount = 0;
    study.CutGroup(source, 1, TRUE);
    // The second cut splits {2,3}, so index 1 is the new group {2} and source is {3} at index 2.
    // The panels learn of these two only; {1} was cut off while the study was loading and is not
    // among the two items.
    CDcvGroup* added = study.GetGroup(1);
    // The two study panels show the cut series and the new one; a further panel is only
    // rebuilt from the open studies.
    for (CStudyPanel* panel : { &first, &second }) {
        EXPECT_EQ(panel->GetItems().size(), 2u);
        EXPECT_NE(panel->FindSeriesItem(source), nullptr);
        EXPECT_NE(panel->FindSeriesItem(added), nullptr);
    }
    EXPECT_TRUE(further.GetItems().empty());

    // A join shows the joined group in every panel.
    study.JoinGroup(added, FALSE);
    for (CStudyPanel* panel : { &first, &second, &further })
        EXPECT_NE(panel->FindSeriesItem(added), nullptr);
    // The panels are emptied while the groups they show still exist, and then taken out of the
    // application state before they go out of scope.
    for (CStudyPanel* panel : { &first, &second, &further })
        panel->Clear();
    AppCards().m_pStudyPanels[0] = nullptr;
    AppCards().m_pStudyPanels[1] = nullptr;
    AppCards().m_furtherStudyPanels.clear();
}

TEST_F(CDcvStudyTest, DeleteGroupAndNeighbours)
{
    MakeSeries({ { 1 }, { 1, 2 }, { 1, 2, 3 } });
    CDcvGroup* middle = study.GetGroup(1);
    EXPECT_EQ(study.GetPreviousGroup(middle), study.GetGroup(0));
    EXPECT_EQ(study.GetNextGroup(middle), study.GetGroup(2));
    EXPECT_EQ(study.GetPreviousGroup(study.GetGroup(0)), nullptr);
    EXPECT_EQ(study.GetNextGroup(study.GetGroup(2)), nullptr);

    // This group belongs to no study. It is on the stack, so deleting it by mistake would crash
    // the test; the study has to look it up first and leave it alone.
    CDcvGroup stranger;
    EXPECT_EQ(study.IndexOfGroup(&stranger), -1);
    EXPECT_EQ(study.GetNextGroup(&stranger), nullptr);
    study.DeleteGroup(&stranger); // not ours: left alone
    study.DeleteGroup(nullptr);
    study.DeleteGroup(middle);
    EXPECT_EQ(Layout(study), (Groups { { 1 }, { 1, 2, 3 } }));
}

TEST_F(CDcvStudyTest, TeardownLeavesTheDocumentAndWaitsForHeaderViews)
{
    CDicomDoc document;
    auto* doomed = new CDcvStudy;
    doomed->Attach(&document, "k");
    document.AddStudy(doomed);
    File(*doomed, Slice("1.2.3.1", "1", 1));
    CStudyPanel panel;
    // The header makes itself known to the study, which is how FindHeaderView can find it and why
    // the study's destructor has something to wait for.
    auto* header = new CStudyHeader(doomed, &panel, panel.viewport());
    EXPECT_EQ(doomed->FindHeaderView(&panel), header);
    EXPECT_EQ(doomed->FindHeaderView(nullptr), nullptr);

    // The header is a window: it goes on this thread, when the other thread asks.
    std::atomic<bool> headerGone { false };
    // The handler runs on the thread that made the receiver, which is the one that will be inside
    // the study's destructor. It can only run if the destructor handles messages while it waits;
    // otherwise the header would never go and the test would hang.
    CMessageReceiver receiver([&](CPrivateMessage&) {
        headerGone = true;
        delete header;
        return LRESULT(0);
    });
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        receiver.Post(WM_APP);
    });
    // This returns only after the header is gone. The study also removes itself from the document,
    // which is why the count is 0 below.
    delete doomed;
    EXPECT_TRUE(headerGone);
    closer.join();
    EXPECT_EQ(document.GetStudyCount(), 0);
}

TEST_F(CDcvStudyTest, GroupTeardownWaitsForImagesOthersHold)
{
    MakeSeries({ { 1, 2 } });
    CDcvImage* held = study.GetGroup(0)->GetImage(1);
    // The extra reference is what holds up the deletion of the group: it must not finish until the
    // task has released the image.
    held->AddRef(); // a load task's reference
    std::atomic<bool> released { false };
    std::thread task([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The flag is set before the release. Once the reference is gone the main thread may
        // continue at once and check it.
        released = true;
        held->Release();
    });
    study.DeleteGroup(study.GetGroup(0));
    EXPECT_TRUE(released);
    EXPECT_EQ(study.GetGroupCount(), 0);
    task.join();
}

// A worker that holds an image and blocks in a Send to the GUI thread must get its answer
// while the GUI thread waits for the image.
TEST_F(CDcvStudyTest, GroupTeardownServesWorkersSendingToTheGuiThread)
{
    MakeSeries({ { 1 } });
    CDcvImage* held = study.GetGroup(0)->GetImage(0);
    held->AddRef();
    std::atomic<bool> answered { false };
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        answered = true;
        return 1;
    });
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Send blocks until the receiver has answered on the main thread, which is itself waiting
        // for this worker to release the image. Without message handling in that wait, both
        // threads would stand still for good.
        receiver.Send(WM_APP + 0x1C);
        held->Release();
    });
    study.DeleteGroup(study.GetGroup(0));
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(study.GetGroupCount(), 0);
}

// A load worker gives the study the server its frames come from while the interface asks
// whether the study has a server (the report card, at every refresh): each read is one whole
// value written. (Unguarded, the thread sanitizer reports the race here.)
TEST_F(CDcvStudyTest, TheServerPartsAreReadWholeWhileALoadSetsThem)
{
    // Hosts and paths come in two lengths, so a read that overlaps a write is likely to give a
    // text that is neither of the two.
    const std::string hosts[] = { "images.example.org", "a-much-longer-host-name.example.org" };
    std::atomic<bool> done { false };
    std::thread loader([&] {
        for (int i = 0; !done; ++i)
            study.SetServerParts(i % 2 ? "https" : "http", hosts[i % 2], WORD(8000 + i % 2),
                i % 2 ? "/cases/a/longer/path/" : "/cases/");
    });
    std::string torn;
    // The four parts are fetched by separate calls, and another write may come in between. "http"
    // together with port 8001 is therefore accepted; only each part by itself has to be a value
    // that was written. Empty texts and port 0 are allowed for reads before the first write.
    for (int i = 0; i < 20000 && torn.empty(); ++i) {
        const std::string scheme = study.GetScheme();
        const std::string host = study.GetHost();
        const std::string path = study.GetPath();
        const WORD port = study.GetPort();
        if (!(scheme.empty() || scheme == "http" || scheme == "https")
            || !(host.empty() || host == hosts[0] || host == hosts[1])
            || !(path.empty() || path == "/cases/" || path == "/cases/a/longer/path/")
            || !(port == 0 || port == 8000 || port == 8001))
            torn = scheme + "://" + host + ":" + std::to_string(port) + path;
    }
    done = true;
    loader.join();
    EXPECT_EQ(torn, "");
}

// A decoding worker asks an image for its study (to tell the study of a decoded frame) while
// the interface thread cuts the image's series into new groups (the series split at the end
// of a load): the worker reads one group or the other, whole, and so always the study.
// (Unguarded, the thread sanitizer reports the race here.)
TEST_F(CDcvStudyTest, AnImagesStudyIsReadWhileItsSeriesIsCut)
{
    constexpr int kImages = 24;
    std::vector<int> instances;
    for (int i = 1; i <= kImages; ++i)
        instances.push_back(i);
    MakeSeries({ instances });
    CDcvImage* first = study.GetGroup(0)->GetImage(0);
    ASSERT_NE(first, nullptr);
    std::atomic<bool> done { false };
    // The main thread waits for this before it cuts, so the worker is already reading when the
    // first group changes.
    std::atomic<bool> reading { false };
    std::atomic<int> other { 0 };
    std::thread worker([&] {
        do {
            if (first->GetStudy() != &study)
                ++other;
            reading = true;
        } while (!done);
    });
    while (!reading)
        std::this_thread::yield();
    // Each cut moves the front part of the first group, the watched image with it, into a new
    // group in front.
    for (int count = kImages - 1; count > 0; --count) {
        // Each cut leaves exactly one image behind: 24 are split into 23 and 1, then the 23 into
        // 22 and 1, and so on. After 23 cuts there are 24 groups of one image, with the watched
        // image in the first.
        study.CutGroup(study.GetGroup(0), count, TRUE);
        std::this_thread::yield();
    }
    done = true;
    worker.join();
    EXPECT_EQ(study.GetGroupCount(), kImages);
    EXPECT_EQ(first->GetGroup(), study.GetGroup(0));
    EXPECT_EQ(other.load(), 0);
}

// Load workers file images while the user-interface thread reads the study's texts and lists.
TEST_F(CDcvStudyTest, ConcurrentFilingKeepsEveryImage)
{
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 40;
    std::atomic<bool> done { false };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([this, w] {
            for (int i = 1; i <= kPerWorker; ++i) {
                // Instance numbers run from 1 to 160 without repeats (worker 2, i = 5 gives 85),
                // while i % 3 spreads each worker over the same three series. So the workers
                // compete for the same groups but never file the same image.
                CImageRecord r = Slice("1.2.3." + std::to_string(1 + i % 3),
                    std::to_string(1 + i % 3), w * kPerWorker + i);
                r.accessionNumber = "ACC" + std::to_string(w);
                r.patientName = "Doe^Jane" + std::to_string(w);
                File(study, r, w * kPerWorker + i);
            }
        });
    }
    std::thread reader([this, &done] {
        while (!done) {
            (void)study.GetTitle();
            (void)study.GetHeaderText(CDcvStudy::kAccessionNumber);
            (void)study.GetPatientNames();
        }
    });
    for (int polls = 0; polls < 50; ++polls) // the user-interface thread meanwhile
        (void)Layout(study);
    for (std::thread& worker : workers)
        worker.join();
    // The reader is stopped only after the workers have finished, so it reads during the whole
    // time of filing.
    done = true;
    reader.join();

    Groups layout = Layout(study);
    ASSERT_EQ(layout.size(), 3u);
    size_t total = 0;
    for (const auto& group : layout) {
        total += group.size();
        // Images of one series come in from four threads in mixed order, so a sorted group shows
        // that each was inserted at its place.
        EXPECT_TRUE(std::is_sorted(group.begin(), group.end()));
    }
    EXPECT_EQ(total, size_t(kWorkers * kPerWorker));
    EXPECT_EQ(study.GetPatientNameList().size(), size_t(kWorkers));
    // The count covers the three series UIDs as well as the 160 image UIDs. A UID lost or entered
    // twice in a race would change it.
    EXPECT_EQ(study.GetUidCount(), 3 + kWorkers * kPerWorker);
}

} // namespace
