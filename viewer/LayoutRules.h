// Layout rules: "if this condition holds for the open studies, apply that saved layout". A
// condition is a small expression over nine variables describing the open studies, their
// series and images, and the monitors. The rules are one ordered list kept as one text in the
// profile.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The profile flag "HangingProtocolLearning" of section "Rules" (on unless set to 0).
BOOL IsLayoutLearningEnabled();

// What the rule variables read about the open studies and the monitors. The application's
// own facts come from `AppRuleFacts`; tests give their own.
class CRuleFacts
{
public:
    virtual ~CRuleFacts() = default;
    // The current modality code ("CT"), empty when there is none.
    virtual std::string ModalityCode() const = 0;
    virtual bool HasDocument() const = 0;
    // Per study, the image count of every series, in document order.
    virtual std::vector<std::vector<int>> SeriesImageCounts() const = 0;
    virtual int MonitorCount() const = 0;
    virtual bool FirstMonitorPortrait() const = 0;
    // An attribute of the first image of the first series of the first study.
    virtual bool FirstImageAttribute(DWORD tag, std::string& value) const = 0;
};

CRuleFacts& AppRuleFacts();

// Results of evaluation: 0 error, 1 false or not available, 2 true or a value.
enum : int { kRuleError = 0, kRuleFalse = 1, kRuleTrue = 2 };

class CRuleVariable
{
public:
    CRuleVariable(std::string name, int maxIndices)
        : m_name(std::move(name))
        , m_maxIndices(maxIndices)
    {
    }
    virtual ~CRuleVariable() = default;

    const std::string& GetName() const { return m_name; }
    int GetMaxIndices() const { return m_maxIndices; }

    virtual int Equals(const std::string& left, const std::string& right) const;
    virtual int Contains(const std::string& left, const std::string& right) const;
    virtual int IsLess(const std::string& left, const std::string& right) const;
    virtual int IsGreater(const std::string& left, const std::string& right) const;
    virtual int Evaluate(const CRuleFacts& facts, const std::vector<unsigned long>& indices,
        std::string& value) const = 0;
    virtual std::string Describe(const std::vector<std::string>& indexTexts) const = 0;

private:
    std::string m_name;
    int m_maxIndices;
};

class CRuleVariableTable
{
public:
    // Reads the application's facts unless given others.
    explicit CRuleVariableTable(const CRuleFacts* facts = nullptr);
    ~CRuleVariableTable();
    CRuleVariableTable(const CRuleVariableTable&) = delete;
    CRuleVariableTable& operator=(const CRuleVariableTable&) = delete;

    static CRuleVariableTable& Instance();

    // By name, ignoring case; null when there is no such variable.
    const CRuleVariable* Find(std::string_view name) const;
    const CRuleFacts& GetFacts() const;
    // The comparisons every rule uses (no variable has its own).
    const CRuleVariable& Comparisons() const { return *m_variables.front(); }

private:
    const CRuleFacts* m_pFacts;
    std::vector<CRuleVariable*> m_variables;
};

class CLayoutRuleList;

class CLayoutRule
{
public:
    explicit CLayoutRule(CLayoutRuleList* list = nullptr)
        : m_pList(list)
    {
    }

    const std::string& GetName() const { return m_name; }
    const std::string& GetCondition() const { return m_condition; }
    std::string GetLayoutName() const { return m_layout; }
    CLayoutRuleList* GetList() const { return m_pList; }
    void SetTexts(std::string name, std::string condition, std::string layout);

    // One stored record from `pos` on; `pos` moves past it when it was read.
    BOOL Parse(std::string_view text, size_t& pos);
    void Format(std::string& out) const;
    BOOL IsValid() const;
    // 1 and the layout name when the condition is true, else 0.
    int Evaluate(std::string& layoutName) const;
    // The English explanation; false when the condition cannot be explained.
    BOOL Explain(std::string& text) const;
    // The editor's OK: stores the texts and saves the list, or gives the one message to show.
    BOOL SetFromEditor(const std::string& name, const std::string& condition,
        const std::string& layout, std::string& message);
    // Runs the editor on the rule; true when it ended with OK.
    BOOL Edit();
    // A new rule of the list from the editor; null when it was cancelled.
    static CLayoutRule* CreateByDialog(CLayoutRuleList* list);

    // Contexts of the syntax check.
    enum Context { kCondition, kNumber, kNumberList, kText, kTextList };
    BOOL CheckSyntax(std::string_view text, Context context) const;
    int EvaluateCondition(std::string_view text) const;
    int EvaluateValue(std::string_view text, std::string& value) const;

private:
    struct VariableRef {
        const CRuleVariable* variable = nullptr;
        std::vector<std::string_view> indexTexts;
    };
    const CRuleVariableTable& Variables() const;
    int CompareList(char op, const std::string& value, std::string_view range) const;
    int ParseVariableRef(std::string_view text, VariableRef& ref) const;
    BOOL CheckVariableRef(std::string_view text) const;
    int ResolveIndices(std::string_view text, std::string& value) const;
    BOOL ExplainCondition(std::string_view text, char parent, int level, std::string& out) const;
    BOOL ExplainList(std::string_view text, std::string& out) const;
    BOOL ExplainValue(std::string_view text, std::string& out) const;

    CLayoutRuleList* m_pList;
    std::string m_name;
    std::string m_condition;
    std::string m_layout;
    // Nesting of the routine running now; texts nested deeper are refused, so a stored
    // condition cannot exhaust the stack.
    mutable int m_depth = 0;
    mutable int m_steps = 0;
    friend struct RuleDepthGuard;
};

class CLayoutRuleList
{
public:
    // Reads its variables from the table given, or the application's.
    explicit CLayoutRuleList(const CRuleVariableTable* variables = nullptr);
    ~CLayoutRuleList();
    CLayoutRuleList(const CLayoutRuleList&) = delete;
    CLayoutRuleList& operator=(const CLayoutRuleList&) = delete;

    static CLayoutRuleList& Instance();

    const CRuleVariableTable& GetVariables() const;
    std::vector<CLayoutRule*> GetRules() const;

    // From the profile value "Rules" of section "Rules".
    void Load();
    void Parse(std::string_view text);
    void Format(std::string& out) const;
    void SaveToProfile() const;
    void Save() const { SaveToProfile(); }
    void Clear();

    // The layout of the first rule whose condition is true.
    BOOL FindLayout(std::string& name) const;
    // Removes every rule that applies the layout, and saves.
    void RemoveLayout(const std::string& name);

    CLayoutRule* GetByName(const std::string& name) const;
    void MoveUp(const std::string& name);
    void MoveDown(const std::string& name);
    void Remove(const std::string& name);
    // The list takes the rule.
    void AddFirst(CLayoutRule* rule);
    void Add(CLayoutRule* rule);

private:
    int IndexOf(const std::string& name) const;

    const CRuleVariableTable* m_pVariables;
    std::vector<std::unique_ptr<CLayoutRule>> m_rules;
};
