#include "viewer/LayoutRules.h"

#include "app/QBApp.h"

#include <algorithm>

BOOL IsLayoutLearningEnabled()
{
    return g_app.GetProfileInt("Rules", "HangingProtocolLearning", 1) != 0 ? TRUE : FALSE;
}

CLayoutRuleList& CLayoutRuleList::Instance()
{
    static CLayoutRuleList rules;
    return rules;
}

BOOL CLayoutRuleList::FindLayout(std::string& name) const
{
    name.clear();
    return FALSE;
}

void CLayoutRuleList::RemoveLayout(const std::string& name)
{
    m_removed.push_back(name);
}

CLayoutLearner& CLayoutLearner::Instance()
{
    static CLayoutLearner learner;
    return learner;
}

void CLayoutLearner::LearnUserLayout(const std::string& name)
{
    if (IsLayoutLearningEnabled())
        m_observations.push_back({ name, "user" });
}

void CLayoutLearner::ForgetLayout(const std::string& name)
{
    m_observations.erase(std::remove_if(m_observations.begin(), m_observations.end(),
                             [&](const Observation& o) { return o.name == name; }),
        m_observations.end());
}

void CLayoutLearner::NoteAppliedLayout(const std::string& name, const std::string& source)
{
    if (IsLayoutLearningEnabled())
        m_observations.push_back({ name, source });
}
