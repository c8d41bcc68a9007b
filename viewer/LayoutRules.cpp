/*
 * Parses, checks, evaluates and explains layout rules, each a name, a condition text and the
 * layout to apply when the condition holds. No syntax tree is kept: checking, evaluating and
 * explaining each trim the text, split it at its loosest operator and recurse into the two sides,
 * so all three must agree on the same grammar. The list tries its rules in order and the first one
 * that holds supplies the layout. Its text form, a run of counted strings, is loaded from and
 * saved to the study profile, and a rule is parsed only if its condition passes the syntax check.
 */
#include "viewer/LayoutRules.h"

#include "base/TextCompare.h"
#include "data/StudyHost.h"
#include "viewer/LayoutRulesShared.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

using namespace layout_rules_shared;

namespace
{

// Deeper nesting than this (of operators, lists, parentheses of indices) makes a text
// invalid and its evaluation an error.
constexpr int kMaxRuleDepth = 100;
// An "=" is checked both as numbers and as texts, so each nested one may double the work:
// the check of one condition gives up after this many steps.
constexpr int kMaxCheckSteps = 5000;

// Load and SaveToProfile share this section and entry, so what one writes the other reads back.
constexpr char kRulesSection[] = "Rules";
constexpr char kRulesEntry[] = "Rules";

bool IsBlank(char c)
{
    // Line breaks count as blanks, so a condition may be spread over several lines.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAlnum(char c)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // non-ASCII text.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimBlanks(std::string_view t)
{
    while (!t.empty() && IsBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back()))
        t.remove_suffix(1);
    return t;
}

// Skips blanks, then the parentheses that enclose the whole rest; false when nothing is left
// or a ")" closes more than was opened.
bool TrimRuleText(std::string_view& t)
{
    t = TrimBlanks(t);
    if (t.empty())
        return false;
    // Counts the parentheses before the first other character. These are the only ones that can
    // enclose the whole text; the scan below finds out how many really do.
    size_t i = 0;
    int lead = 0;
    while (i < t.size() && (t[i] == '(' || IsBlank(t[i]))) {
        if (t[i] == '(')
            ++lead;
        ++i;
    }
    int depth = lead;
    int enclosing = lead;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == ')') {
            if (--depth < 0)
                return false;
            continue;
        }
        if (IsBlank(c))
            continue;
        // An opening parenthesis encloses everything only if the depth never falls below it before
        // a later character. In "(a) | (b)" the depth is 0 at "|", so nothing is stripped; in
        // "((a) | (b))" it is 1 there, so one pair goes.
        enclosing = std::min(enclosing, depth);
        if (c == '(') {
            ++depth;
        } else if (c == '"') {
            // Parentheses inside quotes are plain text and must not change the depth. An unclosed
            // quote ends the scan.
            const size_t close = t.find('"', i + 1);
            i = close == std::string_view::npos ? t.size() : close;
        }
    }
    for (int n = 0; n < enclosing; ++n) {
        t = TrimBlanks(t);
        // Catches groups that are never closed: "((a)" loses one pair and leaves "(a", which has
        // no closing parenthesis for the second round.
        if (t.size() < 2 || t.front() != '(' || t.back() != ')')
            return false;
        t = t.substr(1, t.size() - 2);
    }
    t = TrimBlanks(t);
    return !t.empty();
}

// A lower number binds more loosely and is split first. "a = 1 | b = 2, 3 * 4" splits at "|", then
// its right side at "=", then at "," and last at "*". Returns -1 for a character that is no
// operator.
int OperatorPriority(char c)
{
    switch (c) {
    case '|':
        return 0;
    case '&':
        return 1;
    case '=':
    case '<':
    case '>':
    case '~':
        return 2;
    case ',':
        return 3;
    case '*':
        return 4;
    default:
        return -1;
    }
}

// Past the character that closes the group opened at `i`; npos when it is never closed.
size_t SkipGroup(std::string_view t, size_t i)
{
    const char open = t[i];
    if (open == '"') {
        const size_t close = t.find('"', i + 1);
        return close == std::string_view::npos ? close : close + 1;
    }
    // Only the kind of bracket that opened the group is counted; the other kind is passed over as
    // ordinary text. Quoted parts are jumped, so a bracket within them closes nothing.
    const char close = open == '(' ? ')' : ']';
    int depth = 0;
    for (size_t j = i; j < t.size(); ++j) {
        const char c = t[j];
        if (c == '"') {
            const size_t q = t.find('"', j + 1);
            if (q == std::string_view::npos)
                return q;
            j = q;
        } else if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            return j + 1;
        }
    }
    return std::string_view::npos;
}

// The position and operator mean something only with kFound. kNone marks a single operand, kFailed
// a group or quote that is never closed.
struct TopOperator {
    enum { kFailed, kNone, kFound } status = kNone;
    size_t pos = 0;
    char op = 0;
};

// The operator of lowest priority outside parentheses, brackets and quotes; the leftmost
// among equals, so "a | b | c" reads as "a | (b | c)".
TopOperator FindTopOperator(std::string_view t)
{
    TopOperator top;
    // Starts above every priority, so the first operator found is always taken.
    int best = 99;
    size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '(' || c == '[' || c == '"') {
            i = SkipGroup(t, i);
            if (i == std::string_view::npos) {
                top.status = TopOperator::kFailed;
                return top;
            }
            continue;
        }
        const int priority = OperatorPriority(c);
        // The strict comparison keeps the leftmost of equal operators; "<=" would turn the
        // grouping round and change which side is evaluated first.
        if (priority >= 0 && priority < best) {
            best = priority;
            top.status = TopOperator::kFound;
            top.pos = i;
            top.op = c;
        }
        ++i;
    }
    return top;
}

bool IsQuoted(std::string_view t)
{
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing one.
    return t.size() >= 2 && t.front() == '"' && t.back() == '"';
}

std::string Blanks(int level)
{
    return std::string(static_cast<size_t>(std::max(level, 0)) * 4, ' ');
}

} // namespace

// Counts the nesting of the rule's recursive routines; `ok` is false once it is too deep.
struct RuleDepthGuard {
    explicit RuleDepthGuard(const CLayoutRule& rule)
        : m_rule(rule)
    {
        // Counts even when the limit is passed, because the destructor always takes one off again.
        // The count lives in the rule, so it spans routines that call each other, such as
        // EvaluateCondition, CompareList and EvaluateValue.
        ok = ++m_rule.m_depth <= kMaxRuleDepth;
    }
    ~RuleDepthGuard() { --m_rule.m_depth; }
    // A copy would lower the count a second time on destruction, so copying is ruled out.
    RuleDepthGuard(const RuleDepthGuard&) = delete;
    RuleDepthGuard& operator=(const RuleDepthGuard&) = delete;
    const CLayoutRule& m_rule;
    bool ok;
};

BOOL IsLayoutLearningEnabled()
{
    // Learning is on unless the setting is present and 0. This is read from the viewer settings,
    // while the rules themselves are in the study profile.
    return ViewerSettings().GetProfileInt("Rules", "HangingProtocolLearning", 1) != 0 ? TRUE : FALSE;
}

// ---- One rule ----

void CLayoutRule::SetTexts(std::string name, std::string condition, std::string layout)
{
    m_name = std::move(name);
    m_condition = std::move(condition);
    m_layout = std::move(layout);
}

const CRuleVariableTable& CLayoutRule::Variables() const
{
    // A rule without a list, such as one built on its own, falls back to the shared table.
    return m_pList ? m_pList->GetVariables() : CRuleVariableTable::Instance();
}

namespace
{

// A count, one blank and that many characters.
bool ReadCountedText(std::string_view text, size_t& pos, std::string& out)
{
    // The count alone decides where the text ends, so names and conditions may contain blanks,
    // digits or quotes. "5 Chest" at position 0 gives "Chest" and moves the position to 7. On
    // failure neither the position nor the output changes.
    unsigned long count = 0;
    if (!ParseUnsigned(text.substr(pos), count))
        return false;
    size_t i = pos;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i >= text.size() || text[i] != ' ')
        return false;
    ++i;
    // Compared with the remaining length rather than adding the count to the position, since that
    // sum could overflow with a huge count.
    if (count > text.size() - i)
        return false;
    out.assign(text.substr(i, count));
    pos = i + count;
    return true;
}

void AppendCountedText(std::string& out, const std::string& text)
{
    out += std::to_string(text.size());
    out += ' ';
    out += text;
}

} // namespace

// Reads name, condition and layout in the order Format writes them. The caller's position moves
// only once the whole record has been accepted.
BOOL CLayoutRule::Parse(std::string_view text, size_t& pos)
{
    size_t at = pos;
    std::string name;
    std::string condition;
    std::string layout;
    if (!ReadCountedText(text, at, name) || !ReadCountedText(text, at, condition))
        return FALSE;
    // IsValid looks at the member, so the condition has to be stored before it can be checked.
    m_condition = condition;
    if (!IsValid() || !ReadCountedText(text, at, layout))
        return FALSE;
    SetTexts(std::move(name), std::move(condition), std::move(layout));
    pos = at;
    return TRUE;
}

// There is no separator between the parts or between rules: name "A", condition "true" and layout
// "B" become "1 A4 true1 B".
void CLayoutRule::Format(std::string& out) const
{
    AppendCountedText(out, m_name);
    AppendCountedText(out, m_condition);
    AppendCountedText(out, m_layout);
}

BOOL CLayoutRule::IsValid() const
{
    if (m_condition.empty())
        return FALSE;
    return CheckSyntax(m_condition, kCondition);
}

int CLayoutRule::Evaluate(std::string& layoutName) const
{
    // An error counts as no match, just like false, and leaves the caller's layout name as it was.
    if (EvaluateCondition(m_condition) != kRuleTrue)
        return 0;
    layoutName = m_layout;
    return 1;
}

// Checks a text against what its place allows: a condition, one number or text, or a comma list of
// them. Variable references are looked up, so validity depends on the variable table as well as on
// the text.
BOOL CLayoutRule::CheckSyntax(std::string_view text, Context context) const
{
    // Depth 0 means a fresh call from outside, so the step budget restarts here. This must come
    // before the guard, which raises the depth; nested calls then share one budget.
    if (m_depth == 0)
        m_steps = 0;
    RuleDepthGuard guard(*this);
    if (!guard.ok || ++m_steps > kMaxCheckSteps || !TrimRuleText(text))
        return FALSE;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return FALSE;
    if (top.status == TopOperator::kNone) {
        switch (context) {
        case kCondition:
            return EqualsNoCase(text, "true") || EqualsNoCase(text, "false");
        case kNumber:
        case kNumberList:
            // TrimRuleText has already refused an empty text, so all_of cannot pass here merely
            // because there are no characters.
            return std::all_of(text.begin(), text.end(), IsDigit) || CheckVariableRef(text);
        case kText:
        case kTextList:
            return std::all_of(text.begin(), text.end(), IsAlnum) || IsQuoted(text)
                || CheckVariableRef(text);
        }
        return FALSE;
    }
    const std::string_view left = text.substr(0, top.pos);
    const std::string_view right = text.substr(top.pos + 1);
    // Stops at the first side that fails, which also saves steps.
    auto both = [&](Context l, Context r) { return CheckSyntax(left, l) && CheckSyntax(right, r); };
    if (top.op == '=') // in every context, as in a condition
        return both(kNumber, kNumberList) || both(kText, kTextList);
    switch (context) {
    case kCondition:
        if (top.op == '|' || top.op == '&')
            return both(kCondition, kCondition);
        if (top.op == '<' || top.op == '>')
            return both(kNumber, kNumber);
        if (top.op == '~')
            return both(kText, kTextList);
        return FALSE;
    case kNumber:
        return top.op == '*' && both(kNumber, kNumber);
    case kNumberList:
        // A comma is split before "*", so a product found here is a single item, the only or last
        // one of the list.
        if (top.op == '*')
            return both(kNumber, kNumber);
        return top.op == ',' && both(kNumber, kNumberList);
    case kText:
        // A single text takes no operator; only a list of texts may be joined, by commas.
        return FALSE;
    case kTextList:
        return top.op == ',' && both(kText, kTextList);
    }
    return FALSE;
}

// Gives true, false or error. It does not rely on an earlier syntax check: anything it cannot
// split or recognise becomes an error.
int CLayoutRule::EvaluateCondition(std::string_view text) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok || !TrimRuleText(text))
        return kRuleError;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return kRuleError;
    if (top.status == TopOperator::kNone) {
        if (EqualsNoCase(text, "true"))
            return kRuleTrue;
        if (EqualsNoCase(text, "false"))
            return kRuleFalse;
        return kRuleError;
    }
    const std::string_view left = text.substr(0, top.pos);
    const std::string_view right = text.substr(top.pos + 1);
    switch (top.op) {
    case '|':
    case '&': {
        const int l = EvaluateCondition(left);
        // An error on the left ends the evaluation even for "|". The right side is evaluated only
        // when the left has not settled the result, so an error there stays unnoticed if the left
        // decides.
        if (l == kRuleError)
            return kRuleError;
        if (top.op == '|')
            return l == kRuleTrue ? kRuleTrue : EvaluateCondition(right);
        return l == kRuleFalse ? kRuleFalse : EvaluateCondition(right);
    }
    case '=':
    case '<':
    case '>':
    case '~': {
        std::string value;
        const int l = EvaluateValue(left, value);
        // Without a value on the left there is nothing to compare, so its outcome becomes that of
        // the whole comparison.
        if (l != kRuleTrue)
            return l;
        // The right side is passed on unevaluated, because its list is worked through one item at
        // a time.
        return CompareList(top.op, value, right);
    }
    default:
        return kRuleError;
    }
}

// Compares the value with each item in turn until one does not give false. With value "3" and "1,
// 2, 3" the first two items fail and the third makes the result true. An error also ends the
// search, so later items are not tried.
int CLayoutRule::CompareList(char op, const std::string& value, std::string_view range) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok || TrimBlanks(range).empty())
        return kRuleError;
    const TopOperator top = FindTopOperator(range);
    if (top.status == TopOperator::kFailed)
        return kRuleError;
    // Without a comma the whole range is the one item; a product in it is left to EvaluateValue.
    std::string_view item = range;
    std::string_view rest;
    const bool hasRest = top.status == TopOperator::kFound && top.op == ',';
    if (hasRest) {
        item = range.substr(0, top.pos);
        rest = range.substr(top.pos + 1);
        if (TrimBlanks(item).empty())
            return kRuleError;
    }
    std::string itemValue;
    int outcome = EvaluateValue(item, itemValue);
    if (outcome == kRuleTrue) {
        const CRuleVariable* ops = &Variables().Comparisons();
        switch (op) {
        case '=':
            outcome = ops->Equals(value, itemValue);
            break;
        case '~':
            outcome = ops->Contains(value, itemValue);
            break;
        case '<':
            outcome = ops->IsLess(value, itemValue);
            break;
        default:
            outcome = ops->IsGreater(value, itemValue);
            break;
        }
    }
    if (outcome == kRuleFalse && hasRest)
        return CompareList(op, value, rest);
    return outcome;
}

// Turns one operand into text: a product, a quoted text, a variable or a bare word or number. The
// value is to be used only when kRuleTrue is returned.
int CLayoutRule::EvaluateValue(std::string_view text, std::string& value) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok || !TrimRuleText(text))
        return kRuleError;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return kRuleError;
    if (top.status == TopOperator::kFound) {
        if (top.op != '*')
            return kRuleError;
        std::string left;
        if (EvaluateValue(text.substr(0, top.pos), left) != kRuleTrue)
            return kRuleError;
        std::string right;
        const int r = EvaluateValue(text.substr(top.pos + 1), right);
        if (r != kRuleTrue)
            return r;
        // Values travel as text, so both factors are converted and the product is written back in
        // decimal. "2 * 3 * 4" splits at the first "*": the right side gives "12" and the whole
        // "24".
        unsigned long a = 0;
        unsigned long b = 0;
        if (!ParseUnsigned(left, a) || !ParseUnsigned(right, b))
            return kRuleError;
        value = std::to_string(a * b);
        return kRuleTrue;
    }
    if (IsQuoted(text)) {
        value.assign(text.substr(1, text.size() - 2));
        return kRuleTrue;
    }
    return ResolveIndices(text, value);
}

// Returns 1 for a text that does not start with "$" and so is a literal, 0 for a bad reference and
// 2 for a good one. The index texts are views into the given text, so the result must not outlive
// it.
int CLayoutRule::ParseVariableRef(std::string_view text, VariableRef& ref) const
{
    if (text.empty() || text.front() != '$')
        return 1;
    size_t i = 1;
    while (i < text.size() && IsAlnum(text[i]))
        ++i;
    if (i == 1)
        return 0;
    ref.variable = Variables().Find(text.substr(1, i - 1));
    if (!ref.variable)
        return 0;
    ref.indexTexts.clear();
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    while (i < text.size()) {
        if (text[i] != '[')
            return 0;
        const size_t end = SkipGroup(text, i);
        if (end == std::string_view::npos)
            return 0;
        // The end lies one past the "]", so the two brackets account for the 2: for "[3]" at
        // position 0 the end is 3 and the inside has length 1.
        const std::string_view inside = TrimBlanks(text.substr(i + 1, end - i - 2));
        if (inside.empty())
            return 0;
        ref.indexTexts.push_back(inside);
        i = end;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
    }
    // Only the upper limit is checked here; fewer indices than the variable can take are accepted.
    if (static_cast<int>(ref.indexTexts.size()) > ref.variable->GetMaxIndices())
        return 0;
    return 2;
}

BOOL CLayoutRule::CheckVariableRef(std::string_view text) const
{
    VariableRef ref;
    if (ParseVariableRef(text, ref) != 2)
        return FALSE;
    // An index must itself be a number expression, so it may be a product or another variable with
    // indices of its own.
    for (std::string_view index : ref.indexTexts)
        if (!CheckSyntax(index, kNumber))
            return FALSE;
    return TRUE;
}

// Evaluates the indices before the variable, which needs them as numbers. "$A[1 * 2]" asks the
// variable for index 2, and an index that yields no number makes the whole reference an error.
int CLayoutRule::ResolveIndices(std::string_view text, std::string& value) const
{
    VariableRef ref;
    const int parsed = ParseVariableRef(text, ref);
    if (parsed == 1) {
        value.assign(text);
        return kRuleTrue;
    }
    if (parsed != 2)
        return kRuleError;
    std::vector<unsigned long> indices;
    for (std::string_view index : ref.indexTexts) {
        std::string indexValue;
        unsigned long number = 0;
        if (EvaluateValue(index, indexValue) != kRuleTrue || !ParseUnsigned(indexValue, number))
            return kRuleError;
        indices.push_back(number);
    }
    return ref.variable->Evaluate(Variables().GetFacts(), indices, value);
}

BOOL CLayoutRule::Explain(std::string& text) const
{
    // The lines are gathered apart, so the caller's text is untouched if some part cannot be
    // explained.
    std::string lines;
    if (!ExplainCondition(m_condition, 0, 1, lines))
        return FALSE;
    text = "If\r\n" + lines + "then apply layout " + m_layout;
    return TRUE;
}

// Writes one line per comparison, with "or" and "and" on lines of their own. The parent operator,
// 0 at the top, decides the indentation.
BOOL CLayoutRule::ExplainCondition(
    std::string_view text, char parent, int level, std::string& out) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok || !TrimRuleText(text))
        return FALSE;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return FALSE;
    if (top.status == TopOperator::kNone) {
        out += Blanks(level);
        out += text;
        out += "\r\n";
        return TRUE;
    }
    const std::string_view left = text.substr(0, top.pos);
    const std::string_view right = text.substr(top.pos + 1);
    if (top.op == '|' || top.op == '&') {
        // Only a change of operator indents further. In "a = 1 | b = 2 & c = 3" the first
        // comparison stands at 4 blanks and the "and" group at 8, while a chain of one operator
        // stays at one level.
        const int partsLevel = level + (parent && parent != top.op ? 1 : 0);
        if (!ExplainCondition(left, top.op, partsLevel, out))
            return FALSE;
        out += Blanks(partsLevel);
        out += top.op == '|' ? "or\r\n" : "and\r\n";
        return ExplainCondition(right, top.op, partsLevel, out);
    }
    const char* verb = nullptr;
    switch (top.op) {
    case '=':
        verb = " is ";
        break;
    case '~':
        verb = " contains ";
        break;
    case '<':
        verb = " is less then ";
        break;
    case '>':
        verb = " is greater then ";
        break;
    default:
        return FALSE;
    }
    std::string line = Blanks(level);
    if (!ExplainValue(left, line))
        return FALSE;
    line += verb;
    if (!ExplainList(right, line))
        return FALSE;
    out += line + "\r\n";
    return TRUE;
}

// The items are alternatives, so the commas are read out as "or": "1, 2, 3" becomes "1 or 2 or 3".
BOOL CLayoutRule::ExplainList(std::string_view text, std::string& out) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok)
        return FALSE;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return FALSE;
    if (top.status == TopOperator::kFound && top.op == ',') {
        if (!ExplainValue(text.substr(0, top.pos), out))
            return FALSE;
        out += " or ";
        return ExplainList(text.substr(top.pos + 1), out);
    }
    return ExplainValue(text, out);
}

BOOL CLayoutRule::ExplainValue(std::string_view text, std::string& out) const
{
    RuleDepthGuard guard(*this);
    if (!guard.ok || !TrimRuleText(text))
        return FALSE;
    const TopOperator top = FindTopOperator(text);
    if (top.status == TopOperator::kFailed)
        return FALSE;
    if (top.status == TopOperator::kFound && top.op == '*') {
        if (!ExplainValue(text.substr(0, top.pos), out))
            return FALSE;
        out += " * ";
        return ExplainValue(text.substr(top.pos + 1), out);
    }
    VariableRef ref;
    if (ParseVariableRef(text, ref) == 2) {
        std::vector<std::string> indexTexts(ref.indexTexts.begin(), ref.indexTexts.end());
        out += ref.variable->Describe(indexTexts);
        return TRUE;
    }
    // Anything that is not a valid variable reference is shown as written, quotes included.
    out += text;
    return TRUE;
}

// Checks what the user typed and takes it over only if all three texts pass; otherwise the rule
// stays as it was and the message says why.
BOOL CLayoutRule::SetFromEditor(const std::string& name, const std::string& condition,
    const std::string& layout, std::string& message)
{
    const std::string trimmedLayout(TrimBlanks(layout));
    const std::string trimmedName(TrimBlanks(name));
    message.clear();
    if (trimmedLayout.empty())
        message = "layout name must not be empty";
    // The condition is tried on a separate rule with the same list, so it is checked against the
    // same variables without touching this one.
    CLayoutRule probe(m_pList);
    probe.m_condition = condition;
    if (!probe.IsValid())
        message = "the rule is not correct";
    // Later checks overwrite earlier messages: a missing name is reported before a wrong
    // condition, and that before a missing layout.
    if (trimmedName.empty())
        message = "the name of the rule must not be empty";
    if (!message.empty())
        return FALSE;
    SetTexts(trimmedName, condition, trimmedLayout);
    // Writes the whole list as it stands, so this rule is stored only if the list already holds
    // it.
    if (m_pList)
        m_pList->SaveToProfile();
    return TRUE;
}

// ---- The list ----

CLayoutRuleList::CLayoutRuleList(const CRuleVariableTable* variables)
    : m_pVariables(variables)
{
}

CLayoutRuleList::~CLayoutRuleList()
{
    Clear();
}

CLayoutRuleList& CLayoutRuleList::Instance()
{
    static CLayoutRuleList rules;
    return rules;
}

const CRuleVariableTable& CLayoutRuleList::GetVariables() const
{
    return m_pVariables ? *m_pVariables : CRuleVariableTable::Instance();
}

void CLayoutRuleList::Load()
{
    Parse(StudyHost().GetProfileString(kRulesSection, kRulesEntry, ""));
}

void CLayoutRuleList::Parse(std::string_view text)
{
    // Parsing replaces the rules held so far, which makes pointers obtained earlier invalid.
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        auto rule = std::make_unique<CLayoutRule>(this);
        // Reading ends at the first record that fails, since without its length the start of the
        // next cannot be found. The rules before it are kept.
        if (!rule->Parse(text, pos))
            break;
        m_rules.push_back(std::move(rule));
    }
}

void CLayoutRuleList::Format(std::string& out) const
{
    out.clear();
    for (const auto& rule : m_rules)
        rule->Format(out);
}

void CLayoutRuleList::SaveToProfile() const
{
    std::string text;
    Format(text);
    StudyHost().WriteProfileString(kRulesSection, kRulesEntry, text.c_str());
}

void CLayoutRuleList::Clear()
{
    m_rules.clear();
}

// Order is priority: the first rule that holds wins and later ones are not evaluated. The name is
// left alone when none does.
BOOL CLayoutRuleList::FindLayout(std::string& name) const
{
    for (const auto& rule : m_rules)
        if (rule->Evaluate(name))
            return TRUE;
    return FALSE;
}

void CLayoutRuleList::RemoveLayout(const std::string& name)
{
    // The stable form keeps the remaining rules in their order, on which FindLayout depends.
    // Several rules may name the same layout, and all of them go.
    auto doomed = std::stable_partition(m_rules.begin(), m_rules.end(),
        [&](const auto& rule) { return rule->GetLayoutName() != name; });
    m_rules.erase(doomed, m_rules.end());
    // Saves at once, unlike Remove, the moves and the adds, which change only the list in memory
    // and need a SaveToProfile afterwards.
    SaveToProfile();
}

// Names are compared exactly, case included. With duplicate names the first rule is the one found,
// and so the one that is moved or removed.
int CLayoutRuleList::IndexOf(const std::string& name) const
{
    for (size_t i = 0; i < m_rules.size(); ++i)
        if (m_rules[i]->GetName() == name)
            return static_cast<int>(i);
    return -1;
}

// The list keeps ownership; the pointer is good only until the rule is removed or the list
// cleared.
CLayoutRule* CLayoutRuleList::GetByName(const std::string& name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : m_rules[static_cast<size_t>(i)].get();
}

void CLayoutRuleList::MoveUp(const std::string& name)
{
    const int i = IndexOf(name);
    if (i > 0)
        std::swap(m_rules[static_cast<size_t>(i)], m_rules[static_cast<size_t>(i - 1)]);
}

void CLayoutRuleList::MoveDown(const std::string& name)
{
    const int i = IndexOf(name);
    // Adding 1 to the index, rather than taking 1 from the size, avoids wrapping round when the
    // list is empty.
    if (i >= 0 && static_cast<size_t>(i) + 1 < m_rules.size())
        std::swap(m_rules[static_cast<size_t>(i)], m_rules[static_cast<size_t>(i + 1)]);
}

void CLayoutRuleList::Remove(const std::string& name)
{
    const int i = IndexOf(name);
    if (i < 0)
        return;
    m_rules.erase(m_rules.begin() + i);
}

// Takes ownership, so the rule must come from new and belong to no one else. In first place it is
// tried before all the others.
void CLayoutRuleList::AddFirst(CLayoutRule* rule)
{
    m_rules.insert(m_rules.begin(), std::unique_ptr<CLayoutRule>(rule));
}

// Takes ownership as AddFirst does, but the rule is tried last.
void CLayoutRuleList::Add(CLayoutRule* rule)
{
    m_rules.emplace_back(rule);
}

std::vector<CLayoutRule*> CLayoutRuleList::GetRules() const
{
    // A snapshot in evaluation order: later moves or additions do not show in it, and its pointers
    // still belong to the list.
    std::vector<CLayoutRule*> rules;
    rules.reserve(m_rules.size());
    for (const auto& rule : m_rules)
        rules.push_back(rule.get());
    return rules;
}
