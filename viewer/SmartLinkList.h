// The spatial link groups of the displayed image panels. Before a layout is written the image
// panels of the displayed set are numbered (page by page, cell by cell, from 1); a group names its
// members by those numbers, so the groups travel in the layout text and come back with it.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CGridPageSet;
class CQBPanel;

class CSmartLinkList
{
public:
    using Group = std::vector<int>; // panel numbers

    // Numbers the image panels of the set; the count is kept.
    void NumberPanels(const CGridPageSet& set);
    int GetPanelCount() const { return m_panelCount; }
    // The number of a panel in the set (0: not an image panel of it) and the panel of a number.
    static int FindNumber(const CGridPageSet& set, const CQBPanel* panel);
    static CQBPanel* FindPanel(const CGridPageSet& set, int number);

    // An integer token with the group count, then per group its member count and members.
    std::string FormatState() const;
    // Replaces the groups; FALSE and no groups when the text does not hold what its counts say.
    BOOL ParseState(const std::string& text);
    void Clear() { m_groups.clear(); }
    // The groups a layout without stored groups starts with: none until panels are linked.
    void BuildDefault() { Clear(); }

    BOOL AddGroup(const Group& group);
    const std::vector<Group>& GetGroups() const { return m_groups; }

private:
    std::vector<Group> m_groups;
    int m_panelCount = 0;
};
