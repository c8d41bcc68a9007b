// The layout learner over studies described by hand: features, the lattice of clusters, the
// rules it makes and the profile text of its clusters.
#include "app/LayoutLearner.h"
#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/LearnerFuzzEntries.h"
#include "app/AppLayouts.h"
#include "app/AppProfile.h"
#include "base/ProfileText.h"
#include "support/TestFolder.h"
#include "viewer/LayoutRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// One study as the rule variables see it: its series and the first image's attributes.
class CStudyFacts : public CRuleFacts
{
public:
    // By default one CR chest study with two series on one monitor. The learner tests expect the
    // values that follow from this, such as "chest", "cr" and grid size "2".
    std::string modality = "CR";
    int studies = 1;
    int series = 2;
    int monitors = 1;
    std::string bodyPart = "CHEST";
    std::string description = "Chest PA and lateral";

    std::string ModalityCode() const override { return modality; }
    bool HasDocument() const override { return studies > 0; }
    std::vector<std::vector<int>> SeriesImageCounts() const override
    {
        // One entry for each open study, but only the first gets series, each with one image: two
        // studies with two series give {1, 1} and an empty list. A negative count is clamped, as
        // the cast would turn it into a huge size.
        std::vector<std::vector<int>> counts(std::size_t(std::max(studies, 0)));
        if (!counts.empty())
            counts[0].assign(std::size_t(series), 1);
        return counts;
    }
    int MonitorCount() const override { return monitors; }
    bool FirstMonitorPortrait() const override { return false; }
    bool FirstImageAttribute(DWORD tag, std::string& value) const override
    {
        if (studies <= 0)
            return false;
        // The tags are the DICOM body part examined and the study description. Another tag, or an
        // empty text, counts as a missing attribute.
        value = tag == 0x00180015 ? bodyPart : tag == 0x00081030 ? description : "";
        return !value.empty();
    }
};

// Builds a cluster with only the listed features present, each given as its index and text. The
// caller owns the result.
CLayoutCluster* Cluster(
    const std::string& layout, std::initializer_list<std::pair<int, const char*>> features)
{
    auto* c = new CLayoutCluster;
    c->m_layoutName = layout;
    for (const auto& [index, value] : features)
        c->SetFeature(index, value);
    return c;
}

// Runs a learner against an empty profile text, an empty rule list and a temporary home folder.
// Tests change m_facts, call Learn and then look at the clusters, at the stored text or at the
// layout the stored rules choose.
class CLayoutLearnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // Copied at once, because the pointer from getenv may no longer be valid after the setenv
        // below.
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qblearner").string();
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        // A counted object: TearDown gives it back with Release and clears the pointer, so that
        // the application does not keep a dead profile.
        AppProfile().m_pProfileText = new CProfileText;
        AppProfile().m_pProfileText->SetText("[Rules]\r\n");
        CLayoutRuleList::Instance().Clear();
    }

    void TearDown() override
    {
        AppLayouts().ClearSavedLayoutState();
        CLayoutRuleList::Instance().Clear();
        AppProfile().m_pProfileText->Release();
        AppProfile().m_pProfileText = nullptr;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        std::filesystem::remove_all(m_home);
    }

    // The user saves or picks the layout for the study the facts describe.
    void Learn(const std::string& layout)
    {
        // LearnUserLayout takes no arguments. It finds the layout in these two application fields
        // and the study through the variable table over m_facts, so both must be set before the
        // call.
        AppLayouts().m_savedLayoutName = layout;
        AppLayouts().m_savedLayoutInUse = TRUE;
        m_learner.LearnUserLayout();
    }

    // The same study once alone and once with a second one open: the study number differs.
    void LearnWithOneAndTwoStudies(const std::string& layout)
    {
        // The facts are left with two studies open, so a caller that needs another number has to
        // set it afterwards.
        m_facts.studies = 1;
        Learn(layout);
        m_facts.studies = 2;
        Learn(layout);
    }

    std::string Stored(const char* entry) const
    {
        // The default text tells an entry that was never written from one that was stored empty.
        return AppProfile().m_pProfileText->GetString("Rules", entry, "<none>");
    }

    // The stored rules read back over the facts: the layout they choose, empty when none.
    std::string ChosenLayout()
    {
        // Parses what was stored into a list of its own instead of asking the shared list, so
        // saving is tested too. The list reads m_table, so the answer depends on the current
        // m_facts.
        CLayoutRuleList rules(&m_table);
        rules.Parse(Stored("Rules"));
        std::string name;
        return rules.FindLayout(name) ? name : std::string();
    }

    std::string m_home;
    std::string m_savedHome;
    // The table points to the facts and the learner to the table. Members are built in the order
    // of declaration and destroyed in reverse, so this order keeps both pointers valid.
    CStudyFacts m_facts;
    CRuleVariableTable m_table { &m_facts };
    CLayoutLearner m_learner { &m_table };
};

} // namespace

TEST(LayoutLearnerFeatures, TheBodyPartIsTheFirstKeywordOfTheDescriptionThenOfTheBodyPart)
{
    struct Case {
        const char* bodyPart;
        const char* description;
        const char* expected;
    };
    // The result is in lower case, and a keyword also counts inside a longer word: " Elbowx "
    // gives "elbow". With no keyword and no description, the trimmed body part is used, as for "
    // PART ".
    const Case cases[] = {
        { "HEAD", "Headache, rule out bleed", "headache" }, // before "head" in the list
        { "CHEST", "CT THORAX", "thorax" }, // the description first
        { "Knee", "Follow-up", "knee" }, // no keyword in the description
        { "  ", "  Routine Study ", "routine study" }, // neither: the description, trimmed
        { " Elbowx ", "", "elbow" }, { " PART ", "", "part" }, { "", "", "" },
        { "", "abd/pel ct", "abd/pel" }, // before "abd"
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLayoutLearner::BodyPartFeature(c.bodyPart, c.description), c.expected)
            << c.bodyPart << "/" << c.description;
}

TEST(LayoutLearnerFeatures, SeriesPerMonitorIsTheSmallestGridSizeThatHoldsThem)
{
    struct Case {
        const char* series;
        const char* monitors;
        const char* expected;
    };
    // The series are shared out over the monitors and rounded up to a size that exists: 5 on one
    // monitor give 6, as there is no size 5. A zero, negative, missing or unreadable number gives
    // an empty text, which means no feature.
    const Case cases[] = {
        { "24", "2", "12" },
        { "5", "1", "6" },
        { "7", "2", "4" }, // 3.5 per monitor, not 3
        { "1", "1", "1" },
        { "6", "2", "3" },
        { "13", "1", "12" }, // more than 12 still 12
        { "0", "1", "" },
        { "3", "0", "" },
        { "x", "1", "" },
        { "3", "", "" },
        { "-2", "1", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLayoutLearner::SeriesPerMonitorFeature(c.series, c.monitors), c.expected)
            << c.series << "/" << c.monitors;
}

TEST(LayoutLearnerClusters, CoverEqualAndOverlapCompareThePresentFeatures)
{
    std::unique_ptr<CLayoutCluster> general(Cluster("A", { { 1, "ct" } }));
    std::unique_ptr<CLayoutCluster> specific(Cluster("A", { { 1, "ct" }, { 2, "1" } }));
    std::unique_ptr<CLayoutCluster> other(Cluster("A", { { 1, "CT" }, { 2, "1" } }));
    std::unique_ptr<CLayoutCluster> empty(Cluster("A", {}));
    // A cluster covers another when each feature it has is present there with the same value.
    // Fewer features therefore cover more studies, and a cluster without features covers any
    // other.
    EXPECT_TRUE(general->Covers(*specific));
    EXPECT_FALSE(specific->Covers(*general));
    EXPECT_FALSE(general->Covers(*other)); // values compare case-sensitively
    EXPECT_TRUE(empty->Covers(*general));
    EXPECT_TRUE(specific->Equals(*specific));
    EXPECT_FALSE(specific->Equals(*other));
    EXPECT_FALSE(general->Equals(*specific));
    // One shared feature with an equal value is enough to overlap: these two differ in the
    // modality but both have study number 1. The empty cluster shares nothing, so it overlaps none
    // although it covers them.
    EXPECT_TRUE(specific->Overlaps(*other)); // the study number
    EXPECT_FALSE(general->Overlaps(*other));
    EXPECT_FALSE(empty->Overlaps(*general));
}

TEST(LayoutLearnerRules, EachPresentFeatureGivesItsClauseInFeatureOrder)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, const char*>> features;
        const char* condition;
    };
    // The clauses follow the feature index and not the order of setting, which is why index 6 is
    // given first below. A grid size means at most that many series per monitor and more than the
    // next smaller size: 6 is bounded by 4 below. Size 12 has no upper bound and size 1 no lower
    // one.
    const Case cases[] = {
        { "nothing", {}, "true" },
        { "body part", { { 0, "chest" } }, "($bodypart~\"chest\" | $studydescription~\"chest\")" },
        { "all but the grid",
            { { 6, "landscape" }, { 1, "cr" }, { 2, "1" }, { 3, "2" }, { 4, "1e" }, { 5, "1" } },
            "$mod=\"cr\" & $studynumber=1 & $seriesnumber=2 & $studytype=\"1e\" & "
            "$monitornumber=1 & $monitortype=\"landscape\"" },
        { "12 per monitor", { { 7, "12" } }, "$seriesnumber>$monitornumber*9" },
        { "6 per monitor", { { 7, "6" } },
            "($seriesnumber<$monitornumber*6 | $seriesnumber=$monitornumber*6) & "
            "$seriesnumber>$monitornumber*4" },
        { "1 per monitor", { { 7, "1" } },
            "($seriesnumber<$monitornumber*1 | $seriesnumber=$monitornumber*1)" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CLayoutCluster> cluster(Cluster("L", c.features));
        std::string condition;
        ASSERT_TRUE(CLayoutLearner::MakeCondition(*cluster, condition)) << c.name;
        EXPECT_EQ(condition, c.condition) << c.name;
        // The number passed in becomes the rule's name, here "3".
        std::unique_ptr<CLayoutRule> rule(CLayoutLearner::MakeRule(*cluster, 3));
        ASSERT_NE(rule, nullptr) << c.name;
        EXPECT_EQ(rule->GetName(), "3");
        EXPECT_EQ(rule->GetLayoutName(), "L");
    }
}

TEST(LayoutLearnerRules, TheGridClauseHoldsForTheSeriesCountsOfItsSize)
{
    // 5 series on 1 monitor are size 6: at most 6, more than 4.
    struct Case {
        int series;
        bool holds;
    };
    // On one monitor the clause asks for at most 6 and more than 4 series, so 4 and 7 are the
    // nearest counts that must fail.
    const Case cases[] = { { 4, false }, { 5, true }, { 6, true }, { 7, false } };
    std::unique_ptr<CLayoutCluster> cluster(Cluster("L", { { 7, "6" } }));
    std::unique_ptr<CLayoutRule> rule(CLayoutLearner::MakeRule(*cluster, 1));
    ASSERT_NE(rule, nullptr);
    for (const Case& c : cases) {
        // Only the number of series changes; the default single monitor makes it equal to the
        // series per monitor.
        CStudyFacts facts;
        facts.series = c.series;
        CRuleVariableTable table(&facts);
        CLayoutRuleList list(&table);
        list.Add(new CLayoutRule(&list));
        // MakeRule returns a rule outside this list, so its condition is copied into a rule of the
        // list, whose table supplies the facts.
        list.GetRules()[0]->SetTexts("1", rule->GetCondition(), "L");
        std::string layout;
        EXPECT_EQ(list.FindLayout(layout) != FALSE, c.holds) << c.series;
    }
}

TEST(LayoutLearnerRules, ValuesFromOutsideCannotRewriteTheCondition)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, const char*>> features;
        bool made;
        const char* condition;
    };
    // The first text is cut at its quotes into x, " | $mod=", ct, " | " and y. The longest piece,
    // the second, stays inside the quotes of the clause, where it is only text to search for.
    // Values with no usable piece, and quotes or non-numbers in the other features, give no
    // condition.
    const Case cases[] = {
        { "a quote in the body part keeps its longest piece", { { 0, "x\" | $mod=\"ct\" | \"y" } },
            true, "($bodypart~\" | $mod=\" | $studydescription~\" | $mod=\")" },
        { "nothing but quotes", { { 0, "\"\"" } }, false, "" },
        { "a quote in the modality", { { 1, "ct\" | \"x" } }, false, "" },
        { "a study number that is no number", { { 2, "1 | true" } }, false, "" },
        { "a grid size that is none", { { 7, "5" } }, false, "" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CLayoutCluster> cluster(Cluster("L", c.features));
        std::string condition;
        EXPECT_EQ(CLayoutLearner::MakeCondition(*cluster, condition) != FALSE, c.made) << c.name;
        // MakeRule must refuse exactly the clusters for which MakeCondition fails, and it does so
        // by returning null.
        std::unique_ptr<CLayoutRule> rule(CLayoutLearner::MakeRule(*cluster, 1));
        EXPECT_EQ(rule != nullptr, c.made) << c.name;
        if (c.made) {
            EXPECT_EQ(condition, c.condition) << c.name;
        }
    }
}

TEST_F(CLayoutLearnerTest, SavingTheSameLayoutTwiceAddsNothingButRaisesTheHits)
{
    Learn("Chest2");
    // A reference to the learner's own list, so the checks after the loop see its later state.
    const auto& clusters = m_learner.GetClusterSet().GetClusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]->m_hits, 1);
    // With the first one this makes 61 savings, more than the hit counter may hold, so it has to
    // stop at its limit.
    for (int i = 0; i < 60; ++i)
        Learn("Chest2");
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]->m_hits, CLayoutCluster::kMaxHits);
    EXPECT_EQ(clusters[0]->m_values[0], "chest");
    EXPECT_EQ(clusters[0]->m_values[1], "cr");
    // Two series on one monitor fill a grid of size 2.
    EXPECT_EQ(clusters[0]->m_values[7], "2");
}

TEST_F(CLayoutLearnerTest, TwoStudiesDifferingInTheStudyNumberLearnOneRuleWithoutIt)
{
    LearnWithOneAndTwoStudies("Chest2");
    const auto& clusters = m_learner.GetClusterSet().GetClusters();
    // One cluster for each of the two studies and a third, made from the features they share,
    // which becomes the parent of both.
    ASSERT_EQ(clusters.size(), 3u);
    const std::vector<CLayoutCluster*> roots = m_learner.GetClusterSet().GetRoots();
    ASSERT_EQ(roots.size(), 1u);
    // Feature 2 is the study number, the only one in which the two studies differ.
    EXPECT_FALSE(roots[0]->m_present[2]);
    EXPECT_EQ(roots[0]->m_children.size(), 2u);
    // The general cluster counts the observations of both children, one each.
    EXPECT_EQ(roots[0]->m_hits, 2);

    const std::vector<CLayoutRule*>& rules = CLayoutRuleList::Instance().GetRules();
    // Only the root gives a rule; its two children are covered by it and need none.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->GetLayoutName(), "Chest2");
    EXPECT_EQ(rules[0]->GetCondition().find("$studynumber"), std::string::npos);
    // A third such study is shown in the layout; a head study is not.
    m_facts.studies = 3;
    EXPECT_EQ(ChosenLayout(), "Chest2");
    m_facts.description = "Head trauma";
    // Both texts have to change, because the condition accepts the keyword in either one: a body
    // part still reading CHEST would keep the rule matching.
    m_facts.bodyPart = "HEAD";
    EXPECT_EQ(ChosenLayout(), "");
}

TEST_F(CLayoutLearnerTest, AnotherLayoutForAStudyAnOldClusterCoversDeletesThatCluster)
{
    LearnWithOneAndTwoStudies("A"); // the general cluster of A covers every such study
    // Study number 3 was never seen, yet the cluster without a study number covers it, so a choice
    // of B contradicts that cluster.
    m_facts.studies = 3;
    Learn("B");
    // The last cluster in the set is taken as the one for the study just learned. No cluster of A
    // may cover it, or a rule of A could still claim that study.
    for (const CLayoutCluster* c : m_learner.GetClusterSet().GetClusters())
        EXPECT_FALSE(
            c->m_layoutName == "A" && c->Covers(*m_learner.GetClusterSet().GetClusters().back()))
            << "a cluster of A still covers the study";
    EXPECT_EQ(ChosenLayout(), "B");
    // Only the too general cluster goes. The one made from A's study with number 1 does not cover
    // number 3, so it stays and still gives a rule.
    m_facts.studies = 1; // A's own first study is still A's
    EXPECT_EQ(ChosenLayout(), "A");
}

TEST_F(CLayoutLearnerTest, ADescriptionWithQuotesAndAmpersandLearnsIntoARuleThatParses)
{
    // Without a body part the feature can only come from the description.
    m_facts.bodyPart = "";
    // Cut at the quotes, the longest piece is " & baz", so the ampersand ends up inside the quoted
    // value of the rule, where the parser must not take it for an operator.
    m_facts.description = "Fo\"o & \"Bar\" & baz";
    Learn("Odd");
    const std::vector<CLayoutRule*>& rules = CLayoutRuleList::Instance().GetRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_TRUE(rules[0]->IsValid());
    EXPECT_EQ(ChosenLayout(), "Odd");
    m_facts.description = "Something else";
    EXPECT_EQ(ChosenLayout(), "");
}

TEST_F(CLayoutLearnerTest, TheClustersTextReadsBackAsTheSameLattice)
{
    LearnWithOneAndTwoStudies("Chest2");
    m_facts.modality = "CT";
    m_facts.monitors = 2;
    // A different modality, monitor count and layout add a cluster outside the first family, so
    // the text holds linked and unlinked clusters.
    Learn("Other");
    const std::string text = Stored("Clusters");
    ASSERT_EQ(text, m_learner.GetClusterSet().Format());
    CLayoutClusterSet read;
    ASSERT_TRUE(read.Parse(text));
    EXPECT_EQ(read.Format(), text);
    ASSERT_EQ(read.GetClusters().size(), m_learner.GetClusterSet().GetClusters().size());
    // Compares position by position, because the text names parents by their position in the set.
    // The links are compared by number, as the two sets hold different objects.
    for (std::size_t i = 0; i < read.GetClusters().size(); ++i) {
        const CLayoutCluster* a = read.GetClusters()[i];
        const CLayoutCluster* b = m_learner.GetClusterSet().GetClusters()[i];
        EXPECT_TRUE(a->Equals(*b)) << i;
        EXPECT_EQ(a->m_hits, b->m_hits) << i;
        EXPECT_EQ(a->m_parents.size(), b->m_parents.size()) << i;
        EXPECT_EQ(a->m_children.size(), b->m_children.size()) << i;
    }
    // Loading reads the stored text.
    CLayoutLearner loaded(&m_table);
    loaded.LoadClusters();
    EXPECT_EQ(loaded.GetClusterSet().Format(), text);
}

TEST(LayoutLearnerText, AStoredTextThatIsNotSoundLeavesTheSetEmpty)
{
    // Flags are single characters with nothing between them; numbers end in a blank; strings
    // are their length and their bytes.
    const std::string one = "nnnnnnnn1 1 A0 ";
    // The second cluster reads: y2 ct, the first feature present with a text of two bytes; seven
    // absent features; 1 hit; a layout name of one byte, A; and a parent list of two bytes, "0 ",
    // naming the cluster at position 0.
    const std::string two = one + "y2 ctnnnnnnn1 1 A2 0 ";
    struct Case {
        const char* name;
        std::string text;
        bool sound;
    };
    // Builds 91 clusters, one more than a set may keep. Each has its own number as its first
    // feature, so no two are equal and only their count can be refused.
    std::string many = "0 ";
    for (int i = 0; i < 91; ++i)
        many += "y" + std::to_string(std::to_string(i).size()) + " " + std::to_string(i)
            + "nnnnnnn1 1 A0 ";
    // The leading number is the format, and only 0 is accepted. The parent cases need the links to
    // be checked once the whole text is known: a parent may not be missing, repeated, of another
    // layout or part of a circle. In the string case nine bytes are announced but only two follow.
    const Case cases[] = {
        { "empty set", "0 ", true },
        { "one cluster", "0 " + one, true },
        { "a child", "0 " + two, true },
        { "another format", "1 " + one, false },
        { "nothing at all", "", false },
        { "left over text", "0 " + one + "x", false },
        { "a parent past the end", "0 nnnnnnnn1 1 A2 5 ", false },
        { "its own parent", "0 nnnnnnnn1 1 A2 0 ", false },
        { "a negative position", "0 " + one + "nnnnnnnn1 1 A3 -1 ", false },
        { "parents in a circle", "0 y1 annnnnnn1 1 A2 1 y1 annnnnnn1 1 A2 0 ", false },
        { "a parent named twice", "0 " + one + "y2 ctnnnnnnn1 1 A4 0 0 ", false },
        { "a parent of another layout", "0 " + one + "y2 ctnnnnnnn1 1 B2 0 ", false },
        { "no hits", "0 nnnnnnnn0 1 A0 ", false },
        { "too many hits", "0 nnnnnnnn51 1 A0 ", false },
        { "no layout name", "0 nnnnnnnn1 0 0 ", false },
        { "a feature flag that is none", "0 xnnnnnnn1 1 A0 ", false },
        { "a string longer than the text", "0 y9 ct", false },
        { "more clusters than are ever kept", many, false },
    };
    for (const Case& c : cases) {
        CLayoutClusterSet set;
        ASSERT_TRUE(set.Parse("0 " + one)); // something to lose
        EXPECT_EQ(set.Parse(c.text) != FALSE, c.sound) << c.name;
        if (!c.sound) {
            // A failed parse empties the set: neither the old cluster nor the part read before the
            // error may stay.
            EXPECT_TRUE(set.GetClusters().empty()) << c.name;
        } else {
            EXPECT_EQ(set.Format(), c.text) << c.name;
        }
    }
}

TEST_F(CLayoutLearnerTest, WithLearningOffStoredClustersAndRulesStayUnchanged)
{
    Learn("Chest2");
    const std::string clusters = Stored("Clusters"), rules = Stored("Rules");
    // Makes sure that something was stored; otherwise the comparisons below would hold for two
    // missing entries.
    ASSERT_NE(clusters, "<none>");
    SetLayoutLearningEnabled(FALSE);
    EXPECT_FALSE(IsLayoutLearningEnabled());
    // Another study number and then another modality and layout would each add clusters if
    // learning were on.
    m_facts.studies = 2;
    Learn("Chest2");
    m_facts.modality = "MR";
    Learn("Head");
    EXPECT_EQ(Stored("Clusters"), clusters);
    EXPECT_EQ(Stored("Rules"), rules);
    EXPECT_EQ(m_learner.GetClusterSet().GetClusters().size(), 1u);
    // The switch does not belong to this learner, so it is turned on again for the tests that
    // follow.
    SetLayoutLearningEnabled(TRUE);
    EXPECT_TRUE(IsLayoutLearningEnabled());
}

TEST_F(CLayoutLearnerTest, ForgettingALayoutDeletesItsClustersAndSavesTheRest)
{
    // Gives A three clusters, two observed and one general, so that forgetting it has to remove
    // linked clusters as well.
    LearnWithOneAndTwoStudies("A");
    m_facts.modality = "MR";
    Learn("B");
    m_learner.ForgetLayout("A");
    const auto& clusters = m_learner.GetClusterSet().GetClusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]->m_layoutName, "B");
    // No link to a deleted cluster may remain in those that are kept.
    EXPECT_TRUE(clusters[0]->m_parents.empty());
    EXPECT_EQ(Stored("Clusters"), m_learner.GetClusterSet().Format());
}

TEST_F(CLayoutLearnerTest, ManyObservationsArePrunedToNinetyClustersKeepingTheRoots)
{
    for (int i = 0; i < 40; ++i) {
        // The series run from 1 to 20 while the study number is 1 for the first twenty rounds and
        // 2 for the rest, so no two of the 40 studies are the same. The shared clusters made
        // between them come on top of these.
        m_facts.series = 1 + i % 20;
        m_facts.studies = 1 + i / 20;
        m_facts.description = "Study " + std::to_string(i % 7);
        Learn("Many");
        // Checked after each study, so the limit must hold at each save and not only at the end.
        ASSERT_LE(m_learner.GetClusterSet().GetClusters().size(), CLayoutClusterSet::kMaxClusters)
            << i;
    }
    const std::vector<CLayoutCluster*> roots = m_learner.GetClusterSet().GetRoots();
    ASSERT_FALSE(roots.empty());
    // What is kept still reads back, and every rule made parses.
    CLayoutClusterSet read;
    // Parse refuses missing parents and circles, so reading the text back also shows that pruning
    // left no broken link.
    EXPECT_TRUE(read.Parse(m_learner.GetClusterSet().Format()));
    for (const CLayoutRule* rule : CLayoutRuleList::Instance().GetRules())
        EXPECT_TRUE(rule->IsValid()) << rule->GetCondition();
}

TEST(LayoutLearnerText, TheClustersFuzzSeedsReplay)
{
    const auto files = fuzz::CorpusFiles("clusters");
    // An empty folder would let the loop below pass without testing anything.
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        // A seed marked as broken by its path must be refused with -1; the others must be read and
        // give 0.
        EXPECT_EQ(
            fuzz::ReadLayoutClusters(bytes.data(), bytes.size()), fuzz::IsBrokenSeed(path) ? -1 : 0)
            << path.filename();
    }
}
