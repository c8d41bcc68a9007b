// Layout rules: the condition language checked and evaluated over a made-up pair of studies,
// the stored text, the explanation and the editor's validation.
#include "viewer/LayoutRules.h"
#include "data/StudyHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Two studies: series of 1, 20 and 1 images, and one series of 5; a CT study on two
// landscape monitors.
class CFakeFacts : public CRuleFacts
{
public:
    // The tests change these fields between evaluations, so one fixture can stand for different
    // open studies.
    std::string modality = "CT";
    bool document = true;
    // The totals the conditions rely on come from here: 2 studies, 3 + 1 = 4 series, 22 + 5 = 27
    // images. Indices in conditions count from 1, so $imagenumber[1][2] is the 20.
    std::vector<std::vector<int>> studies = { { 1, 20, 1 }, { 5 } };
    std::string bodyPart = "CHEST";
    std::string description = "CT THORAX";
    bool portrait = false;

    std::string ModalityCode() const override { return modality; }
    bool HasDocument() const override { return document; }
    std::vector<std::vector<int>> SeriesImageCounts() const override
    {
        // Without a document the list is empty whatever the studies field holds, so clearing the
        // flag alone is enough to simulate nothing being open.
        return document ? studies : std::vector<std::vector<int>>();
    }
    int MonitorCount() const override { return 2; }
    bool FirstMonitorPortrait() const override { return portrait; }
    bool FirstImageAttribute(DWORD tag, std::string& value) const override
    {
        if (!document || studies.empty())
            return false;
        // Just these two attributes exist in the fake; another tag reports failure and leaves
        // value untouched.
        if (tag == 0x00180015)
            value = bodyPart;
        else if (tag == 0x00081030)
            value = description;
        else
            return false;
        // An empty attribute is reported as not available, although value has already been
        // overwritten by then.
        return !value.empty();
    }
};

std::string Record(const std::string& name, const std::string& condition, const std::string& layout)
{
    // Each text is preceded by its length and one blank, with nothing between a text and the next
    // count: A, true, One becomes "1 A4 true3 One". The counts alone mark where a text ends, which
    // is why names may contain digits and blanks.
    return std::to_string(name.size()) + " " + name + std::to_string(condition.size()) + " "
        + condition + std::to_string(layout.size()) + " " + layout;
}

class CLayoutRulesTest : public ::testing::Test
{
protected:
    // Each object is given the address of the one before it, so the members must stay declared in
    // the order facts, variables, list, rule; C++ initialises them in that order and destroys them
    // in reverse.
    CLayoutRulesTest()
        : m_variables(&m_facts)
        , m_list(&m_variables)
        , m_rule(&m_list)
    {
    }

    // The condition is passed in rather than stored, so m_rule needs no texts of its own and can
    // be reused for each case.
    BOOL Valid(const std::string& condition) const
    {
        return m_rule.CheckSyntax(condition, CLayoutRule::kCondition);
    }
    int Evaluate(const std::string& condition) const { return m_rule.EvaluateCondition(condition); }

    // Returns the names in list order, duplicates included, so one comparison covers both the
    // content and the order of the rules.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const CLayoutRule* rule : m_list.GetRules())
            names.push_back(rule->GetName());
        return names;
    }

    CFakeFacts m_facts;
    CRuleVariableTable m_variables;
    CLayoutRuleList m_list;
    CLayoutRule m_rule;
};

TEST_F(CLayoutRulesTest, ConditionsCheckAndEvaluateOverTheOpenStudies)
{
    // The check and the evaluation are expected separately because they can disagree: "$mod<CT"
    // fails the check yet evaluates to false, while "$mod*2=0" passes it and ends in an error.
    struct Case {
        const char* condition;
        bool valid;
        int result; // 0 error, 1 false, 2 true
    };
    // Some results worth tracing: "$seriesnumber>$monitornumber*2" is 4 > 4, false, and with *1 it
    // is 4 > 2, true. A list holds if one entry does, so "> 5, 2" is true through the 2. "=" tells
    // 4 from 04, while "<" ranks 4 below 10 as numbers. "true | x" and "false & x" are settled by
    // the left side, but "true & x" reaches x and fails. "$mod=MR & $seriesnumber>1 |
    // $imagenumber=27" is true because the "&" pair is grouped first.
    const Case cases[] = {
        { "$mod=CT", true, 2 },
        { "$mod=\"ct\"", true, 2 },
        { "$MOD = ct", true, 2 },
        { "$mod<CT", false, 1 },
        { "$mod2=CT", false, 0 },
        { "$mod=\"SC DI\"", true, 1 },
        { "$mod=SC DI", false, 1 },
        { "$mod = CR, CT", true, 2 },
        { "$mod = CR, DX", true, 1 },
        { "$mod = CR,", false, 0 },
        { "$mod = , CT", false, 0 },
        { "$mod=", false, 0 },
        { "$mod=\"CT", false, 0 },
        { "true", true, 2 },
        { "TRUE", true, 2 },
        { "false | true", true, 2 },
        { "false & true", true, 1 },
        { "false & x", false, 1 },
        { "true | x", false, 2 },
        { "true & x", false, 0 },
        { "x", false, 0 },
        { "(", false, 0 },
        { "(true))", false, 0 },
        { "((true))", true, 2 },
        { "(true) & (false)", true, 1 },
        { "$studynumber=2", true, 2 },
        { "$studynumber[1]=1", false, 0 },
        { "$seriesnumber=4", true, 2 },
        { "$seriesnumber=04", true, 1 },
        { "$seriesnumber[1]=3", true, 2 },
        { "$seriesnumber[2] = 1", true, 2 },
        { "$seriesnumber[3]=0", true, 1 },
        { "$seriesnumber[1][1]=3", false, 0 },
        { "$seriesnumber>$monitornumber*2", true, 1 },
        { "$seriesnumber>$monitornumber*1", true, 2 },
        { "$seriesnumber > 5, 2", false, 2 },
        { "$seriesnumber > 5, 6", false, 1 },
        { "$seriesnumber < 10", true, 2 },
        { "$seriesnumber < ten", false, 1 },
        { "$imagenumber=27", true, 2 },
        { "$imagenumber[1]=22", true, 2 },
        { "$imagenumber[1][2]=20", true, 2 },
        { "$imagenumber[2][2]=0", true, 1 },
        { "$imagenumber[$studynumber]=5", true, 2 },
        { "$imagenumber[ ]=5", false, 0 },
        { "$imagenumber[1][2][3]>0", false, 0 },
        { "$imagenumber [1] x", false, 0 },
        { "$monitornumber=2", true, 2 },
        { "$monitortype=landscape", true, 2 },
        { "$studytype=101e0e", true, 2 },
        { "$studytype~\"1e0\"", true, 2 },
        { "$bodypart=chest", true, 2 },
        { "$studydescription ~ thorax", true, 2 },
        { "$studydescription ~ abdomen, THORAX", true, 2 },
        { "$studydescription ~ abdomen", true, 1 },
        { "$mod=\"CT\" & ($bodypart~\"thorax\" | $studydescription~\"thorax\")", true, 2 },
        { "$mod=\"CT\" & $seriesnumber>1", true, 2 },
        { "$mod=MR & $seriesnumber>1 | $imagenumber=27", true, 2 },
        { "$mod=CT, \"SC DI\" & \"a,b\" = \"a,b\"", true, 2 },
        { "$seriesnumber*2=8", true, 2 },
        { "$mod*2=0", true, 0 },
        { "$mod, CT", false, 0 },
        { "$mod*2", false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // Comparing with FALSE turns the BOOL into a bool, so a nonzero value other than 1 would
        // still count as valid.
        EXPECT_EQ(Valid(c.condition) != FALSE, c.valid);
        EXPECT_EQ(Evaluate(c.condition), c.result);
    }
}

TEST_F(CLayoutRulesTest, VariablesWithoutDataAreNotAvailable)
{
    // Both must be reset: the fake returns its modality independently of the document flag.
    m_facts.document = false;
    m_facts.modality.clear();
    struct Case {
        const char* condition;
        int result;
    };
    // The number of studies is still known, as 0. A comparison with an unavailable variable is
    // false rather than an error, even "$imagenumber[1]=0", so the alternative after "|" can still
    // make the whole condition true. The last case does end in an error.
    const Case cases[] = {
        { "$studynumber=0", 2 },
        { "$seriesnumber>0", 1 },
        { "$seriesnumber>0 | true", 2 },
        { "$imagenumber[1]=0", 1 },
        { "$bodypart=chest", 1 },
        { "$mod=CT", 1 },
        { "$studytype=\"\"", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(Evaluate(c.condition), c.result);
    }
}

TEST_F(CLayoutRulesTest, TheMonitorTypeFollowsTheFirstMonitor)
{
    EXPECT_EQ(Evaluate("$monitortype=landscape"), 2);
    // The same rule object is evaluated again after the change, so the monitor type must be read
    // from the facts anew and not remembered from the first evaluation.
    m_facts.portrait = true;
    EXPECT_EQ(Evaluate("$monitortype=portrait"), 2);
    EXPECT_EQ(Evaluate("$monitortype=landscape"), 1);
}

TEST_F(CLayoutRulesTest, DeepTextsAreRefusedWithoutExhaustingTheStack)
{
    std::string ors = "false";
    // The closing "true" would make the chain true if it were evaluated; the expected 0 shows that
    // excessive depth is an error and not a false condition.
    for (int i = 0; i < 100000; ++i)
        ors += "|false";
    ors += "|true";
    EXPECT_FALSE(Valid(ors));
    EXPECT_EQ(Evaluate(ors), 0);
    std::string explanation;
    CLayoutRule rule(&m_list);
    // SetTexts is given the oversized condition without a prior check, so Explain has to refuse it
    // by itself.
    rule.SetTexts("deep", ors, "Two");
    EXPECT_FALSE(rule.Explain(explanation));

    std::string indices;
    // This nests 50000 index expressions inside one another, with the single 1 at the centre and
    // as many closing brackets after it.
    for (int i = 0; i < 50000; ++i)
        indices += "$imagenumber[";
    indices += "1" + std::string(50000, ']');
    EXPECT_FALSE(Valid(indices + "=1"));
    EXPECT_EQ(Evaluate(indices + "=1"), 0);

    std::string list = "$mod=";
    // The last entry, CT, matches the modality, so a result of 0 can only mean that the long list
    // was refused.
    for (int i = 0; i < 100000; ++i)
        list += "a,";
    list += "CT";
    EXPECT_FALSE(Valid(list));
    EXPECT_EQ(Evaluate(list), 0);

    // Parentheses around a whole text are stripped without nesting the check.
    const std::string wrapped = std::string(100000, '(') + "true" + std::string(100000, ')');
    EXPECT_TRUE(Valid(wrapped));
    EXPECT_EQ(Evaluate(wrapped), 2);

    // Each "=" inside a list may be a number or a text: the check must not try every mix.
    std::string equals = "$mod";
    // The trailing "=$" makes the whole text invalid, so a check that backtracks has to exhaust
    // its alternatives before giving up. With two readings for each of 60 signs that would be up
    // to 2^60 combinations, and the test would not finish.
    for (int i = 0; i < 60; ++i)
        equals += "=1";
    EXPECT_FALSE(Valid(equals + "=$"));
    EXPECT_TRUE(Valid(equals));

    // Within the depth a long chain still works.
    std::string chain = "false";
    // With the first "false" and the final "true" this makes 42 operands, and evaluation has to
    // get through to the last one to return 2.
    for (int i = 0; i < 40; ++i)
        chain += " | false";
    EXPECT_TRUE(Valid(chain + " | true"));
    EXPECT_EQ(Evaluate(chain + " | true"), 2);
}

TEST_F(CLayoutRulesTest, RecordsRoundTripAndABadRecordKeepsTheRulesBeforeIt)
{
    // Written out by hand instead of through Record, so the stored format is pinned independently
    // of the helper. The 9 counts $mod="CR" including both quotes.
    const std::string chest = "5 Chest9 $mod=\"CR\"3 Two";
    m_list.Parse(chest);
    ASSERT_EQ(Names(), std::vector<std::string>({ "Chest" }));
    EXPECT_EQ(m_list.GetRules()[0]->GetCondition(), "$mod=\"CR\"");
    EXPECT_EQ(m_list.GetRules()[0]->GetLayoutName(), "Two");
    std::string text;
    m_list.Format(text);
    EXPECT_EQ(text, chest);

    // Empty texts are counted 0; a name may hold blanks and digits.
    const std::string odd = Record("", "true", "") + Record("2 x", "false", "4 up");
    // The text here is "0 4 true0 3 2 x5 false4 4 up". The blank after a count of 0 is still
    // required, and the 2 in "2 x" belongs to the name because the count 3 covers it.
    m_list.Parse(odd);
    EXPECT_EQ(Names(), std::vector<std::string>({ "", "2 x" }));
    m_list.Format(text);
    EXPECT_EQ(text, odd);

    const std::string good = Record("A", "true", "One") + Record("B", "$mod=CT", "Two");
    struct Case {
        const char* what;
        std::string tail;
    };
    // Each tail breaks the third record in a different place. In the first case a valid record D
    // follows the bad C and is still not loaded: parsing stops at the first bad record instead of
    // skipping it.
    const Case cases[] = {
        { "condition fails the check",
            Record("C", "$mod<CT", "Three") + Record("D", "true", "Four") },
        { "empty condition", Record("C", "", "Three") },
        { "no digit", "x" },
        { "no blank after the count", "1C4 true1 L" },
        { "two blanks after the count", "1  C4 true1 L" },
        { "name shorter than its count", "9 C" },
        { "layout shorter than its count", "1 C4 true9 L" },
        { "layout count missing", "1 C4 true" },
        { "huge count", "99999999999999999999999 C" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parse replaces the previous rules; otherwise A and B would pile up from case to case.
        m_list.Parse(good + c.tail);
        EXPECT_EQ(Names(), std::vector<std::string>({ "A", "B" }));
        // Formatting after such a parse yields just the rules that were kept, so storing the list
        // again would drop the bad tail for good.
        m_list.Format(text);
        EXPECT_EQ(text, good);
    }

    // An empty text is a valid empty list, and with no rules FindLayout reports failure.
    m_list.Parse("");
    EXPECT_TRUE(m_list.GetRules().empty());
    std::string layout = "unchanged";
    EXPECT_FALSE(m_list.FindLayout(layout));
}

TEST_F(CLayoutRulesTest, TheFirstTrueRuleGivesTheLayout)
{
    // For CT the first rule is false, the second ends in an error and is passed over, and the
    // third holds because 4 > 1. The "all" rule comes last as a fallback; placed earlier it would
    // hide the rules after it.
    m_list.Parse(Record("mr", "$mod=MR", "MR layout") + Record("error", "$mod*2=0", "Never")
        + Record("ct", "$mod=CT & $seriesnumber>1", "CT layout") + Record("all", "true", "Any"));
    std::string layout;
    ASSERT_TRUE(m_list.FindLayout(layout));
    EXPECT_EQ(layout, "CT layout");
    // With XA just the unconditional rule is left, and the rule in error still does not stop the
    // search.
    m_facts.modality = "XA";
    ASSERT_TRUE(m_list.FindLayout(layout));
    EXPECT_EQ(layout, "Any");
    m_facts.modality = "MR";
    ASSERT_TRUE(m_list.FindLayout(layout));
    EXPECT_EQ(layout, "MR layout");
}

TEST_F(CLayoutRulesTest, RulesAreAddressedByTheFirstOfTheirName)
{
    // The two rules named "a" differ in their layout names, 1 and 3, which lets the test tell
    // which of them was moved or removed.
    m_list.Parse(Record("a", "true", "1") + Record("b", "true", "2") + Record("a", "false", "3")
        + Record("c", "true", "4"));
    EXPECT_EQ(m_list.GetByName("a")->GetLayoutName(), "1");
    EXPECT_EQ(m_list.GetByName("A"), nullptr);

    m_list.MoveUp("a"); // the first: nothing
    m_list.MoveDown("c"); // the last: nothing
    EXPECT_EQ(Names(), std::vector<std::string>({ "a", "b", "a", "c" }));
    m_list.MoveDown("a");
    EXPECT_EQ(Names(), std::vector<std::string>({ "b", "a", "a", "c" }));
    // The names alone cannot show which "a" moved; layout 1 at this position proves it was the
    // first.
    EXPECT_EQ(m_list.GetRules()[1]->GetLayoutName(), "1");
    m_list.MoveUp("c");
    EXPECT_EQ(Names(), std::vector<std::string>({ "b", "a", "c", "a" }));
    // Removes one rule, not all of that name: the "a" with layout 3 remains and is now the one
    // found by name.
    m_list.Remove("a");
    EXPECT_EQ(Names(), std::vector<std::string>({ "b", "c", "a" }));
    EXPECT_EQ(m_list.GetByName("a")->GetLayoutName(), "3");
    m_list.Remove("missing");
    EXPECT_EQ(m_list.GetRules().size(), 3u);
}

TEST_F(CLayoutRulesTest, ExplanationsReadAsEnglish)
{
    struct Case {
        const char* condition;
        const char* lines;
    };
    // A parenthesised group is indented four more blanks than its surroundings, and "and" or "or"
    // stands on its own line at the level of the parts it joins. Two indices are worded in
    // reverse, series before study, and blanks inside the brackets are dropped, while the spelling
    // of the compared values is kept.
    const Case cases[] = {
        { "$mod=\"CT\" & ($bodypart~\"thorax\" | $studydescription~\"thorax\")",
            "    the modality is \"CT\"\r\n"
            "    and\r\n"
            "        the bodypart contains \"thorax\"\r\n"
            "        or\r\n"
            "        the study description contains \"thorax\"\r\n" },
        { "$mod = CR, DX | true",
            "    the modality is CR or DX\r\n"
            "    or\r\n"
            "    true\r\n" },
        { "$imagenumber[1][ $studynumber ] > $monitornumber*2",
            "    the number of images in series[$studynumber] of study[1] is greater then the "
            "number of monitors * 2\r\n" },
        { "$seriesnumber[2]<3", "    the number of series in study[2] is less then 3\r\n" },
        { "$studytype = 1e & $monitortype = portrait",
            "    the type of the study is 1e\r\n    and\r\n    the type of the monitor is "
            "portrait\r\n" },
        { "$studynumber = 2", "    the number of studies is 2\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        CLayoutRule rule(&m_list);
        rule.SetTexts("r", c.condition, "Chest two");
        std::string text;
        ASSERT_TRUE(rule.Explain(text));
        // The frame is added around the condition's lines, and the last line ends without a line
        // break.
        EXPECT_EQ(text, std::string("If\r\n") + c.lines + "then apply layout Chest two");
    }
    CLayoutRule bad(&m_list);
    // Neither text passes the check: the first has a list but no comparison, the second an
    // unclosed parenthesis. Explain reports this through its return value.
    bad.SetTexts("r", "$mod, CT", "L");
    std::string text = "kept";
    EXPECT_FALSE(bad.Explain(text));
    bad.SetTexts("r", "(", "L");
    EXPECT_FALSE(bad.Explain(text));
}

class CLayoutRulesProfileTest : public CLayoutRulesTest
{
protected:
    // The profile outlives a single test, so the section is deleted before and after each one; a
    // leftover entry would otherwise show up in Stored or Load.
    void SetUp() override { StudyHost().DeleteProfileSection("Rules"); }
    void TearDown() override { StudyHost().DeleteProfileSection("Rules"); }
    std::string Stored() const
    {
        // The default makes a missing entry distinguishable from an empty list that was saved.
        return StudyHost().GetProfileString("Rules", "Rules", "<none>");
    }
};

TEST_F(CLayoutRulesProfileTest, TheEditorStoresValidTextsAndSavesTheList)
{
    struct Case {
        const char* name;
        const char* condition;
        const char* layout;
        const char* message; // empty: stored
    };
    // The messages have an order: name first, then condition, then layout. The second case is
    // wrong in all three and reports the name. Texts made of blanks count as empty.
    const Case cases[] = {
        { "", "", "", "the name of the rule must not be empty" },
        { "", "$mod<CT", " ", "the name of the rule must not be empty" },
        { "n", "$mod<CT", "", "the rule is not correct" },
        { "n", "$mod=CT", "  ", "layout name must not be empty" },
        { " ", "true", "L", "the name of the rule must not be empty" },
    };
    // Parse fills the list in memory without saving it, which is why the entry is still expected
    // to be missing inside the loop.
    m_list.Parse(Record("old", "true", "Old"));
    CLayoutRule* rule = m_list.GetByName("old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string message;
        // A refused edit must leave both the rule and the profile as they were, so the cases can
        // share one rule.
        EXPECT_FALSE(rule->SetFromEditor(c.name, c.condition, c.layout, message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(rule->GetName(), "old");
        EXPECT_EQ(Stored(), "<none>");
    }
    std::string message;
    // Name and layout lose their outer blanks, but the condition is kept exactly as typed; its
    // stored count is therefore 11, blanks included.
    ASSERT_TRUE(rule->SetFromEditor("  Chest ", " $mod = CT ", " Two  ", message));
    EXPECT_EQ(rule->GetName(), "Chest");
    EXPECT_EQ(rule->GetCondition(), " $mod = CT ");
    EXPECT_EQ(rule->GetLayoutName(), "Two");
    // The edit goes through one rule, yet the stored text is the whole list, reached through the
    // list pointer the rule was built with.
    EXPECT_EQ(Stored(), Record("Chest", " $mod = CT ", "Two"));
}

TEST_F(CLayoutRulesProfileTest, TheListLoadsFromAndSavesToTheProfile)
{
    StudyHost().WriteProfileString("Rules", "Rules", Record("A", "true", "One").c_str());
    m_list.Load();
    EXPECT_EQ(Names(), std::vector<std::string>({ "A" }));
    m_list.Add(new CLayoutRule(&m_list));
    // The added rule starts without these texts and sits at the end of the list, hence index 1.
    m_list.GetRules()[1]->SetTexts("B", "false", "Two");
    // Removes the rule that uses the layout and saves at once: the profile holds B without a
    // separate call to save.
    m_list.RemoveLayout("One");
    EXPECT_EQ(Names(), std::vector<std::string>({ "B" }));
    EXPECT_EQ(Stored(), Record("B", "false", "Two"));
    m_list.RemoveLayout("two"); // names of layouts are compared exactly
    EXPECT_EQ(Names(), std::vector<std::string>({ "B" }));
}

} // namespace
