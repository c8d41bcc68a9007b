// The layout rules and the layout learner as the application meets them: the rules name a
// saved layout for the current display, the learner keeps what the user chose. Neither holds
// rules or observations yet: the rules find nothing, and the learner only keeps what it was
// told in this session.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

// The profile flag "HangingProtocolLearning" of section "Rules" (on unless set to 0).
BOOL IsLayoutLearningEnabled();

class CLayoutRuleList
{
public:
    static CLayoutRuleList& Instance();
    // The layout named by the first rule that matches the current display.
    BOOL FindLayout(std::string& name) const;
    // Removes the rules that apply the named layout.
    void RemoveLayout(const std::string& name);
    const std::vector<std::string>& GetRemovedLayouts() const { return m_removed; }

private:
    std::vector<std::string> m_removed;
};

class CLayoutLearner
{
public:
    static CLayoutLearner& Instance();
    void LearnUserLayout(const std::string& name);
    void ForgetLayout(const std::string& name);
    // The layout just applied, with where it came from ("automatic from rule").
    void NoteAppliedLayout(const std::string& name, const std::string& source);

    struct Observation {
        std::string name;
        std::string source;
    };
    const std::vector<Observation>& GetObservations() const { return m_observations; }
    void Clear() { m_observations.clear(); }

private:
    std::vector<Observation> m_observations;
};
