// The variables a layout rule may read: the modality, the counts of the open studies, series
// and images, the monitors, the study type and attributes of the first image, and the
// comparisons every rule applies to them.
#include "viewer/LayoutRules.h"

#include "base/TextCompare.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/StudyHost.h"
#include "viewer/LayoutRulesShared.h"
#include "viewer/ViewerHost.h"

#include <cctype>
#include <functional>

using namespace layout_rules_shared;

namespace
{

// Lowers one byte at a time, so letters outside the C locale's set stay as they are. The cast to
// unsigned char matters because std::tolower is undefined for negative values, which a plain char
// may hold.
std::string Lower(std::string_view t)
{
    std::string out(t);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- The nine variables ----

std::string Decimal(long long value)
{
    return std::to_string(value);
}

// A variable without indices: one fact of the open studies or the monitors, described by a
// fixed text.
class CFactVariable : public CRuleVariable
{
public:
    using Read = std::function<int(const CRuleFacts& facts, std::string& value)>;

    // Passes 0 as the index limit, since a variable of this class reads one plain fact. The
    // description pointer is kept without copying the text, so it must outlive the variable; the
    // table passes string literals.
    CFactVariable(const char* name, const char* description, Read read)
        : CRuleVariable(name, 0)
        , m_description(description)
        , m_read(std::move(read))
    {
    }
    // The indices are ignored here. The stored reader alone sets the value and picks the result
    // code.
    int Evaluate(const CRuleFacts& facts, const std::vector<unsigned long>&,
        std::string& value) const override
    {
        return m_read(facts, value);
    }
    std::string Describe(const std::vector<std::string>&) const override { return m_description; }

private:
    const char* m_description;
    Read m_read;
};

int ReadModality(const CRuleFacts& facts, std::string& value)
{
    value = facts.ModalityCode();
    return value.empty() ? kRuleFalse : kRuleTrue;
}

// Without a document the answer is "0" with kRuleTrue, so a condition can still compare the
// number. The series and image counts differ: they report kRuleFalse in that case.
int ReadStudyNumber(const CRuleFacts& facts, std::string& value)
{
    value = facts.HasDocument() ? Decimal(static_cast<long long>(facts.SeriesImageCounts().size()))
                                : "0";
    return kRuleTrue;
}

int ReadMonitorNumber(const CRuleFacts& facts, std::string& value)
{
    value = Decimal(facts.MonitorCount());
    return kRuleTrue;
}

int ReadMonitorType(const CRuleFacts& facts, std::string& value)
{
    value = facts.FirstMonitorPortrait() ? "portrait" : "landscape";
    return kRuleTrue;
}

// Builds a pattern with one character per series, '1' for exactly one image and '0' for any other
// count, and closes each study with 'e'. Studies with image counts {1, 30} and {1} give "10e1e".
// No document is an error here, while a document without studies gives an empty value and
// kRuleTrue.
int ReadStudyType(const CRuleFacts& facts, std::string& value)
{
    if (!facts.HasDocument())
        return kRuleError;
    value.clear();
    for (const auto& study : facts.SeriesImageCounts()) {
        for (int images : study)
            value += images == 1 ? '1' : '0';
        value += 'e';
    }
    return kRuleTrue;
}

// A DICOM attribute of the first image of the first series.
CFactVariable* NewAttributeVariable(const char* name, DWORD tag, const char* description)
{
    // The tag is captured by value because the reader runs long after this function has returned.
    // The caller owns the new variable; the table deletes it in its destructor.
    return new CFactVariable(name, description, [tag](const CRuleFacts& facts, std::string& value) {
        return facts.FirstImageAttribute(tag, value) ? kRuleTrue : kRuleFalse;
    });
}

// Without an index it counts the series of all studies together; with one it counts the series of
// that study. For studies with 2 and 3 series, no index gives "5" and index 2 gives "3".
class CSeriesNumberVariable : public CRuleVariable
{
public:
    CSeriesNumberVariable()
        : CRuleVariable("seriesnumber", 1)
    {
    }
    int Evaluate(const CRuleFacts& facts, const std::vector<unsigned long>& indices,
        std::string& value) const override
    {
        if (indices.size() > 1)
            return kRuleError;
        if (!facts.HasDocument())
            return kRuleFalse;
        const auto studies = facts.SeriesImageCounts();
        if (indices.empty()) {
            // A document without studies counts as not available, so the value is left untouched
            // and no "0" is reported.
            if (studies.empty())
                return kRuleFalse;
            size_t count = 0;
            for (const auto& series : studies)
                count += series.size();
            value = Decimal(static_cast<long long>(count));
            return kRuleTrue;
        }
        // Indices start at 1. Zero has to be refused before the subtraction below, which would
        // wrap around to a huge position.
        if (indices[0] < 1 || indices[0] > studies.size())
            return kRuleFalse;
        value = Decimal(static_cast<long long>(studies[indices[0] - 1].size()));
        return kRuleTrue;
    }
    std::string Describe(const std::vector<std::string>& indexTexts) const override
    {
        std::string text = "the number of series";
        if (indexTexts.size() == 1)
            text += " in study[" + indexTexts[0] + "]";
        return text;
    }
};

// One loop serves all three forms: no index sums everything, one index restricts the sum to a
// study, two indices pick one series of a study. With image counts {10, 20} and {5}, no index
// gives 35, study 1 gives 30, and study 1 with series 2 gives 20.
class CImageNumberVariable : public CRuleVariable
{
public:
    CImageNumberVariable()
        : CRuleVariable("imagenumber", 2)
    {
    }
    int Evaluate(const CRuleFacts& facts, const std::vector<unsigned long>& indices,
        std::string& value) const override
    {
        if (indices.size() > 2)
            return kRuleError;
        if (!facts.HasDocument())
            return kRuleFalse;
        const auto studies = facts.SeriesImageCounts();
        long long count = 0;
        // Tells a selection that exists but holds zero images, which gives "0", from one that
        // matches no series, which gives kRuleFalse. An index of 0 falls in the second case, as
        // the positions compared start at 1.
        bool matched = false;
        for (size_t s = 0; s < studies.size(); ++s) {
            if (!indices.empty() && indices[0] != s + 1)
                continue;
            for (size_t r = 0; r < studies[s].size(); ++r) {
                if (indices.size() == 2 && indices[1] != r + 1)
                    continue;
                count += studies[s][r];
                matched = true;
            }
        }
        if (!matched)
            return kRuleFalse;
        value = Decimal(count);
        return kRuleTrue;
    }
    std::string Describe(const std::vector<std::string>& indexTexts) const override
    {
        std::string text = "the number of images";
        if (indexTexts.size() == 1)
            text += " in study[" + indexTexts[0] + "]";
        else if (indexTexts.size() == 2)
            text += " in series[" + indexTexts[1] + "] of study[" + indexTexts[0] + "]";
        return text;
    }
};

// Looks up the document, settings and monitors again on each call and caches nothing, so a rule
// sees the state at the moment it is evaluated.
class CAppRuleFacts : public CRuleFacts
{
public:
    std::string ModalityCode() const override
    {
        return ViewerSettings().CurrentModalityCode();
    }
    bool HasDocument() const override { return StudyHost().CurrentDocument() != nullptr; }
    std::vector<std::vector<int>> SeriesImageCounts() const override
    {
        std::vector<std::vector<int>> studies;
        if (!StudyHost().CurrentDocument())
            return studies;
        for (CDcvStudy* study : StudyHost().CurrentDocument()->GetStudies()) {
            std::vector<int> series;
            // A null group is entered as 0 images and not skipped, so the series after it keep
            // their numbers for imagenumber and studytype.
            for (CDcvGroup* group : study->GetGroups())
                series.push_back(group ? group->GetImageCount() : 0);
            studies.push_back(std::move(series));
        }
        return studies;
    }
    int MonitorCount() const override { return ViewerFrames().MonitorCount(); }
    bool FirstMonitorPortrait() const override { return ViewerFrames().IsMonitorPortrait(0) != FALSE; }
    bool FirstImageAttribute(DWORD tag, std::string& value) const override
    {
        // Each step down from document to study, group and image may come up empty. All of these
        // cases return false, which the attribute variables report as kRuleFalse and not as an
        // error.
        if (!StudyHost().CurrentDocument() || StudyHost().CurrentDocument()->GetStudies().empty())
            return false;
        CDcvStudy* study = StudyHost().CurrentDocument()->GetStudies().front();
        CDcvGroup* group = study && study->GetGroupCount() > 0 ? study->GetGroup(0) : nullptr;
        CDcvImage* image = group && group->GetImageCount() > 0 ? group->GetImage(0) : nullptr;
        return image && image->GetAttributeText(tag, value);
    }
};

} // namespace

CRuleFacts& AppRuleFacts()
{
    static CAppRuleFacts facts;
    return facts;
}

// ---- Variables ----

int CRuleVariable::Equals(const std::string& left, const std::string& right) const
{
    return EqualsNoCase(left, right) ? kRuleTrue : kRuleFalse;
}

int CRuleVariable::Contains(const std::string& left, const std::string& right) const
{
    // Case is ignored by lowering both sides, so "CHEST CT" contains "ct". An empty right side is
    // found in any text and gives kRuleTrue.
    return Lower(left).find(Lower(right)) != std::string::npos ? kRuleTrue : kRuleFalse;
}

// Compares as unsigned numbers taken from the leading digits; a text that does not begin with a
// digit counts as 0. So "9" is less than "10", "12mm" counts as 12, and "-3" counts as 0.
int CRuleVariable::IsLess(const std::string& left, const std::string& right) const
{
    unsigned long l = 0;
    unsigned long r = 0;
    if (!ParseUnsigned(left, l))
        l = 0;
    if (!ParseUnsigned(right, r))
        r = 0;
    return l < r ? kRuleTrue : kRuleFalse;
}

// Swapping the sides keeps the number reading the same in both directions. Equal numbers are
// therefore neither less nor greater.
int CRuleVariable::IsGreater(const std::string& left, const std::string& right) const
{
    return IsLess(right, left);
}

// The facts are kept as a pointer and not owned, so facts passed in must outlive the table. Null
// stands for the application's facts, which GetFacts looks up when asked.
CRuleVariableTable::CRuleVariableTable(const CRuleFacts* facts)
    : m_pFacts(facts)
{
    // The table owns these objects. The list must not be empty, because Comparisons() returns its
    // first entry; that entry, and any other used there, must keep the base class comparisons.
    m_variables = {
        new CFactVariable("mod", "the modality", ReadModality),
        new CFactVariable("studynumber", "the number of studies", ReadStudyNumber),
        new CSeriesNumberVariable,
        new CFactVariable("monitornumber", "the number of monitors", ReadMonitorNumber),
        new CFactVariable("monitortype", "the type of the monitor", ReadMonitorType),
        new CFactVariable("studytype", "the type of the study", ReadStudyType),
        NewAttributeVariable("bodypart", 0x00180015, "the bodypart"),
        NewAttributeVariable("studydescription", 0x00081030, "the study description"),
        new CImageNumberVariable,
    };
}

CRuleVariableTable::~CRuleVariableTable()
{
    for (CRuleVariable* v : m_variables)
        delete v;
}

CRuleVariableTable& CRuleVariableTable::Instance()
{
    static CRuleVariableTable table;
    return table;
}

// Returns a pointer into the table, valid as long as the table lives. If two entries had the same
// name apart from case, the earlier one would win.
const CRuleVariable* CRuleVariableTable::Find(std::string_view name) const
{
    for (const CRuleVariable* v : m_variables)
        if (EqualsNoCase(v->GetName(), name))
            return v;
    return nullptr;
}

const CRuleFacts& CRuleVariableTable::GetFacts() const
{
    return m_pFacts ? *m_pFacts : AppRuleFacts();
}
